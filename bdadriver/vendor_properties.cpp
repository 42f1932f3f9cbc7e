// The vendor property sets: raw I2C writes and reads on the bridge's bus with the read data fetched
// afterwards, a control of the bridge's power and stream states, and the status block.
#include "device.h"

// {7E797F9F-B60A-4A7D-86FA-2B4F7E3D92AD}
const GUID KSPROPSETID_VendorI2C = {0x7E797F9F, 0xB60A, 0x4A7D, {0x86, 0xFA, 0x2B, 0x4F, 0x7E, 0x3D, 0x92, 0xAD}};
// {AB090437-B6DC-4D8D-A6B9-09DC5571B94B}
const GUID KSPROPSETID_VendorI2CData = {0xAB090437, 0xB6DC, 0x4D8D, {0xA6, 0xB9, 0x09, 0xDC, 0x55, 0x71, 0xB9, 0x4B}};
// {9B36E21A-AE37-4776-AF0E-5E26803FA6E4}
const GUID KSPROPSETID_VendorControl = {0x9B36E21A, 0xAE37, 0x4776, {0xAF, 0x0E, 0x5E, 0x26, 0x80, 0x3F, 0xA6, 0xE4}};
// {00D16AF1-CE11-4350-A1F2-96331315EFAA}
const GUID KSPROPSETID_VendorStatus = {0x00D16AF1, 0xCE11, 0x4350, {0xA1, 0xF2, 0x96, 0x33, 0x13, 0x15, 0xEF, 0xAA}};
// {18F6CEC8-C837-447C-A4D1-B23F9F68BDF3}
const GUID KSEVENTSETID_VendorI2CRead = {0x18F6CEC8, 0xC837, 0x447C, {0xA4, 0xD1, 0xB2, 0x3F, 0x9F, 0x68, 0xBD, 0xF3}};

namespace {

// Control commands (byte 0) and the power argument (byte 1).
const UCHAR kControlPower = 0;
const UCHAR kControlStreamOn = 1;
const UCHAR kControlStreamOff = 2;
const UCHAR kPowerSleep = 0;
const UCHAR kPowerWake = 1;
const USHORT kWeakAgcLevel = 40600;

ULONG DataLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

ULONG ReadU32(const UCHAR* data, ULONG offset)
{
    ULONG value = 0;
    RtlCopyMemory(&value, data + offset, sizeof(value));
    return value;
}

void Put16(PUCHAR block, ULONG offset, ULONG value)
{
    USHORT word = (USHORT)value;
    RtlCopyMemory(block + offset, &word, sizeof(word));
}

void Put32(PUCHAR block, ULONG offset, ULONG value)
{
    RtlCopyMemory(block + offset, &value, sizeof(value));
}

NTSTATUS BridgeResult(NTSTATUS status)
{
    return status == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// A raw I2C request as its data gives it: a write (u32 address, u32 count n, n data bytes) or a
// write-then-read (u32 address, u32 count n, u32 read length r, n register bytes).
struct RawI2cRequest {
    UCHAR address;
    ULONG count;
    ULONG readLength;
    const UCHAR* bytes;
};

// Raw bus access is for administrators' tools: a user-mode caller needs the load-driver privilege.
BOOLEAN MayAccessTheBus(PIRP irp)
{
    return SeSinglePrivilegeCheck(RtlConvertLongToLuid(SE_LOAD_DRIVER_PRIVILEGE), irp->RequestorMode);
}

// The input checks of the raw I2C sets, in one place: the caller first, then the address and the
// lengths against the command buffer, the data supplied and the read buffer.
NTSTATUS CheckRawI2c(PIRP irp, const UCHAR* data, BOOLEAN read, RawI2cRequest* request)
{
    if (!MayAccessTheBus(irp)) {
        return STATUS_PRIVILEGE_NOT_HELD;
    }
    ULONG headerSize = read ? 12 : 8;
    ULONG address = ReadU32(data, 0);
    request->count = ReadU32(data, 4);
    request->readLength = read ? ReadU32(data, 8) : 0;
    request->bytes = data + headerSize;
    ULONG maxCount = read ? VENDOR_I2C_MAX_REGISTERS : VENDOR_I2C_MAX_WRITE;
    if (address > 0xFF || request->count > maxCount || DataLength(irp) < headerSize + request->count ||
        request->readLength > I2C_READ_BUFFER_SIZE) {
        return STATUS_UNSUCCESSFUL;
    }
    request->address = (UCHAR)address;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS VendorI2cWrite(PIRP irp, PKSPROPERTY property, PUCHAR data)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    IrpDeviceContext(irp, &device);
    RawI2cRequest request;
    NTSTATUS status = CheckRawI2c(irp, data, FALSE, &request);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    return I2cWriteBytes(device, request.address, request.bytes, request.count) ? STATUS_SUCCESS
                                                                                : STATUS_UNSUCCESSFUL;
}

// The answer is kept for the read-data property and announced by the vendor event.
NTSTATUS VendorI2cRead(PIRP irp, PKSPROPERTY property, PUCHAR data)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    RawI2cRequest request;
    NTSTATUS status = CheckRawI2c(irp, data, TRUE, &request);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    // The answer lands in a buffer of this request's own; the read data takes it with its length at once.
    PUCHAR answer = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, request.readLength + 1, WDM_POOL_TAG);
    if (answer == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    BOOLEAN read = I2cReadBytes(device, request.address, request.bytes, request.count, answer, request.readLength);
    if (read) {
        KIRQL irql;
        KeAcquireSpinLock(&context->i2cReadLock, &irql);
        RtlCopyMemory(context->i2cReadBuffer, answer, request.readLength);
        context->i2cReadLength = request.readLength;
        KeReleaseSpinLock(&context->i2cReadLock, irql);
    }
    ExFreePoolWithTag(answer, WDM_POOL_TAG);
    if (!read) {
        return STATUS_UNSUCCESSFUL;
    }
    KsFilterGenerateEvents(KsGetFilterFromIrp(irp), &KSEVENTSETID_VendorI2CRead, 0, 0, NULL, NULL, NULL);
    return STATUS_SUCCESS;
}

// The last raw read: u32 length, then its bytes. The returned size counts three more bytes, which
// are zero.
NTSTATUS VendorI2cReadData(PIRP irp, PKSPROPERTY property, PUCHAR data)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    if (!MayAccessTheBus(irp)) {
        return STATUS_PRIVILEGE_NOT_HELD;
    }
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    // The length and the bytes of one read: a raw read sets both under the same lock.
    ULONG available = DataLength(irp);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    KIRQL irql;
    KeAcquireSpinLock(&context->i2cReadLock, &irql);
    ULONG length = context->i2cReadLength;
    if (available >= 4 + length) {
        ULONG returned = length + 7 < available ? length + 7 : available;
        RtlZeroMemory(data, returned);
        Put32(data, 0, length);
        RtlCopyMemory(data + 4, context->i2cReadBuffer, length);
        irp->IoStatus.Information = returned;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&context->i2cReadLock, irql);
    return status;
}

// Data: byte 0 the command, byte 1 its argument.
NTSTATUS VendorControl(PIRP irp, PKSPROPERTY property, PUCHAR data)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    switch (data[0]) {
    case kControlStreamOn:
        return BridgeResult(BridgeStreamOn(device));
    case kControlStreamOff:
        return BridgeResult(BridgeStreamOff(device));
    case kControlPower:
        if (data[1] == kPowerWake) {
            return BridgeResult(BridgeWakeAndWait(device));
        }
        if (data[1] == kPowerSleep) {
            return BridgeResult(BridgeSleep(device));
        }
        return STATUS_NOT_SUPPORTED;
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

// The 84-byte status block: lock flags, levels, counters and the tune request's parameters.
NTSTATUS VendorStatus(PIRP irp, PKSPROPERTY property, PUCHAR data)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    DemodDetails details;
    ULONG word388 = 0;
    if (context->gone || !DemodReadDetails(device, 0, &details) || !DemodReadWord388(device, 0, &word388)) {
        return STATUS_UNSUCCESSFUL;
    }
    const DemodStatus& status = details.status;
    ULONG counterDelta = details.counter >= context->previousReg506
                             ? (ULONG)(details.counter - context->previousReg506)
                             : (ULONG)details.counter + 0xFFFF - context->previousReg506;
    context->previousReg506 = details.counter;

    TuneRequest* request = &context->tuneRequest;
    if ((request->alpha & 0xFF) == 0xFF) {
        DemodReadBack(device, request, 1);
    }

    LONG gain = status.agcLevel < kWeakAgcLevel ? context->gainWords[0] : context->gainWords[3];
    PUCHAR block = data;
    RtlZeroMemory(block, VENDOR_STATUS_SIZE);
    block[0x00] = 1;
    Put16(block, 0x02, status.flag13);
    Put16(block, 0x04, status.flag4);
    Put16(block, 0x06, status.flag7);
    Put16(block, 0x08, status.flag6);
    Put32(block, 0x0C, (ULONG)(-(gain * (LONG)status.agcLevel)));
    Put32(block, 0x10, 0x10000);
    Put32(block, 0x14, (ULONG)(20 - SignalStrength(status.agcLevel, context->rfTuner)));
    Put32(block, 0x18, word388);
    Put32(block, 0x1C, 0x100000);
    Put16(block, 0x20, (USHORT)context->gainWords[2]);
    Put16(block, 0x22, details.t0);
    Put16(block, 0x24, (USHORT)details.t1);
    Put16(block, 0x26, details.t2);
    Put16(block, 0x28, (USHORT)details.t3);
    Put32(block, 0x2C, (ULONG)details.offset);
    Put32(block, 0x30, request->fftMode == 1 ? 8192 : 2048);
    Put32(block, 0x34, 0x100000);
    Put32(block, 0x38, status.errorCount);
    Put16(block, 0x40, counterDelta);
    Put32(block, 0x44, request->frequencyKHz);
    const SHORT bytes[] = {request->bandwidthMHz, request->fftMode,      request->guard,
                           request->constellation, request->hierarchical, request->priority,
                           request->alpha,        request->hpCodeRate,   request->lpCodeRate};
    for (ULONG i = 0; i < ARRAYSIZE(bytes); ++i) {
        block[0x48 + i] = (UCHAR)(bytes[i] & 0xFF);
    }
    irp->IoStatus.Information = VENDOR_STATUS_SIZE;
    return STATUS_SUCCESS;
}
