// Pin dispatch: the antenna input pin has no work; the transport output pin writes the PID filter
// and streams while it runs. Intersection hands back the one format each pin carries.
#include "device.h"

namespace {

DeviceContext* PinContext(PKSPIN pin, PKSDEVICE* device)
{
    *device = KsPinGetDevice(pin);
    return *device != NULL ? DeviceGetContext(*device) : NULL;
}

// Size query, size check, then the caller's range when it is complete, else our own.
NTSTATUS IntersectFixedFormat(PKSDATARANGE callerRange, PKSDATARANGE descriptorRange, ULONG formatSize,
                              ULONG bufferSize, PVOID data, PULONG dataSize)
{
    *dataSize = formatSize;
    if (bufferSize == 0) {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < formatSize) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    PKSDATARANGE source = callerRange->FormatSize >= formatSize ? callerRange : descriptorRange;
    RtlCopyMemory(data, source, formatSize);
    ((PKSDATAFORMAT)data)->FormatSize = formatSize;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS AntennaPinDispatch(PKSPIN pin, PIRP irp)
{
    UNREFERENCED_PARAMETER(pin);
    UNREFERENCED_PARAMETER(irp);
    return STATUS_SUCCESS;
}

NTSTATUS AntennaPinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
{
    UNREFERENCED_PARAMETER(pin);
    UNREFERENCED_PARAMETER(to);
    UNREFERENCED_PARAMETER(from);
    return STATUS_SUCCESS;
}

NTSTATUS OutputPinCreate(PKSPIN pin, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    PKSDEVICE device = NULL;
    DeviceContext* context = PinContext(pin, &device);
    if (context == NULL) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    context->outputPin = pin;
    context->pinState = KSSTATE_STOP;
    return STATUS_SUCCESS;
}

NTSTATUS OutputPinClose(PKSPIN pin, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    PKSDEVICE device = NULL;
    DeviceContext* context = PinContext(pin, &device);
    if (context != NULL) {
        context->outputPin = NULL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS OutputPinProcess(PKSPIN pin)
{
    UNREFERENCED_PARAMETER(pin);
    return STATUS_PENDING;
}

// RUN writes the PID filter and starts the stream; STOP stops it and cancels the reads in flight.
// A gone device only cancels.
NTSTATUS OutputPinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
{
    UNREFERENCED_PARAMETER(from);
    PKSDEVICE device = NULL;
    DeviceContext* context = PinContext(pin, &device);
    if (context == NULL) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (context->outputPin == NULL) {
        context->outputPin = pin;
    }
    // Leaving RUN takes effect at once, so that no completion starts another read from here on.
    if (to != KSSTATE_RUN) {
        StreamSetState(device, to);
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (context->gone) {
        if (to == KSSTATE_STOP) {
            StreamCancelReads(device);
        }
    } else if (to == KSSTATE_RUN) {
        status = PidFilterWrite(device);
        if (NT_SUCCESS(status)) {
            StreamSetState(device, KSSTATE_RUN);
            for (ULONG i = 0; i < STREAM_FRAME_COUNT; ++i) {
                StreamSubmitRead(device, context->usb->streamPipe);
            }
            StreamOnOff(device, TRUE);
        }
    } else if (to == KSSTATE_STOP) {
        StreamOnOff(device, FALSE);
        StreamCancelReads(device);
        StreamOnOff(device, FALSE);
    }
    return status;
}

NTSTATUS AntennaPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                             PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize)
{
    UNREFERENCED_PARAMETER(context);
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(pin);
    return IntersectFixedFormat(callerRange, descriptorRange, sizeof(KS_DATARANGE_BDA_ANTENNA), bufferSize, data,
                                dataSize);
}

NTSTATUS OutputPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                            PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize)
{
    UNREFERENCED_PARAMETER(context);
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(pin);
    return IntersectFixedFormat(callerRange, descriptorRange, sizeof(KS_DATARANGE_BDA_TRANSPORT), bufferSize, data,
                                dataSize);
}
