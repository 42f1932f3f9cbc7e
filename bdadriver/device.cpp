// Device callbacks: add, start, removal and power.
#include "device.h"

namespace {

// Buffers each device owns, allocated at Add and freed at Remove.
struct DeviceBuffer {
    PUCHAR DeviceContext::*field;
    SIZE_T size;
};

// AllocateDeviceBuffers and FreeDeviceBuffers both walk this table, so a buffer added here is
// allocated and freed with the rest. The cast makes the product a SIZE_T: 16 frames of 39480 bytes
// are 631680.
const DeviceBuffer kDeviceBuffers[] = {
    {&DeviceContext::i2cReadBuffer, I2C_READ_BUFFER_SIZE},
    {&DeviceContext::streamBuffers, (SIZE_T)STREAM_FRAME_COUNT * STREAM_FRAME_SIZE},
    {&DeviceContext::bufferBusy, STREAM_FRAME_COUNT},
    {&DeviceContext::streamUrbs, (SIZE_T)STREAM_FRAME_COUNT * COMMAND_URB_SIZE},
    {&DeviceContext::urbBusy, STREAM_FRAME_COUNT},
    {&DeviceContext::writeStaging, STAGING_BUFFER_SIZE},
    {&DeviceContext::readStaging, READ_STAGING_SIZE},
};

// Equal to the BOARD_CONFIG word in kBoardWords, and the only configuration for which the EEPROM's
// IF1 offset is used.
const USHORT kDefaultBoardConfig = 17;
const ULONG kRemoveWaitMilliseconds = 1000;
// An exclusive limit: 19 is accepted, 20 is not.
const USHORT kMaxEepromBoardConfig = 20;

// Nonpaged, because stream completion can touch these buffers at raised IRQL, and zeroed, so
// handles and busy flags start at 0. The result is NULL on failure.
PVOID AllocateZeroed(SIZE_T size)
{
    PVOID memory = ExAllocatePoolWithTag(NonPagedPool, size, WDM_POOL_TAG);
    if (memory != NULL) {
        RtlZeroMemory(memory, size);
    }
    return memory;
}

void FreeIfAllocated(PVOID memory)
{
    if (memory != NULL) {
        ExFreePoolWithTag(memory, WDM_POOL_TAG);
    }
}

// Stops at the first failure without undoing anything. The caller then runs FreeDeviceBuffers,
// which relies on the context having been zeroed, so that whatever was not reached is still NULL.
BOOLEAN AllocateDeviceBuffers(DeviceContext* context)
{
    context->usb = (UsbTransport*)AllocateZeroed(sizeof(UsbTransport));
    if (context->usb == NULL) {
        return FALSE;
    }
    // 0 is a valid pipe index, so zeroed memory cannot stand for a missing pipe; DeviceStart tests
    // for negative values.
    context->usb->commandPipe = -1;
    context->usb->responsePipe = -1;
    context->usb->streamPipe = -1;
    context->commandUrb = (PURB)AllocateZeroed(COMMAND_URB_SIZE);
    if (context->commandUrb == NULL) {
        return FALSE;
    }
    for (const DeviceBuffer& buffer : kDeviceBuffers) {
        context->*buffer.field = (PUCHAR)AllocateZeroed(buffer.size);
        if (context->*buffer.field == NULL) {
            return FALSE;
        }
    }
    return TRUE;
}

// Accepts a partly filled context. UsbFreeConfiguration comes first, while usb still exists. The
// pointers are not cleared, so a context may go through here only once.
void FreeDeviceBuffers(DeviceContext* context)
{
    if (context->usb != NULL) {
        UsbFreeConfiguration(context);
    }
    FreeIfAllocated(context->usb);
    FreeIfAllocated(context->commandUrb);
    for (const DeviceBuffer& buffer : kDeviceBuffers) {
        FreeIfAllocated(context->*buffer.field);
    }
}

// The fixed board words, then the configuration byte and IF1 offset from a good EEPROM.
void ConfigureBoard(PKSDEVICE device, DeviceContext* context)
{
    // The BOARD_ constants index these words: one demodulator, addresses 20 to 30 in words 1 to 6,
    // tuner address 0xC0 in word 7, configuration 17 in word 10.
    static const USHORT kBoardWords[16] = {1, 20, 22, 24, 26, 28, 30, 0xC0, 0, 1, 17, 0, 0, 0, 4, 0};
    RtlCopyMemory(context->board.word, kBoardWords, sizeof(kBoardWords));

    // EepromAlloc returns nothing, so context->eeprom is read after it; NULL is handled like a bad
    // image, and the fixed words stay in force.
    EepromAlloc(device);
    AdapterEepromInfo* eeprom = context->eeprom;
    ULONG result = eeprom != NULL ? EepromLoad(device) : EEPROM_BAD_IMAGE;
    if (result != EEPROM_OK) {
        DbgPrint("ntrbda2: EEPROM not used (%u: %s)\n", result,
                 result == EEPROM_PARSE_FAILED ? "its records do not parse" : "no valid boot image or format version");
    } else {
        DbgPrint("ntrbda2: EEPROM vendor %04X product %04X release %u format %u serial %u\n", eeprom->vendorId,
                 eeprom->productId, eeprom->release, eeprom->formatVersion, eeprom->serialNumber);
        if (eeprom->configByte < kMaxEepromBoardConfig) {
            context->board.word[BOARD_CONFIG] = eeprom->configByte;
        }
        // With format 2 and configuration 17, an offset of -1 is stored as 0x00FF: the UCHAR cast
        // keeps the sign out of the high byte. The CHAR cast in the message below turns it back
        // into -1.
        if (eeprom->formatVersion > 1 && context->board.word[BOARD_CONFIG] == kDefaultBoardConfig) {
            context->board.word[BOARD_IF1_OFFSET] = (UCHAR)eeprom->if1OffsetMHz;
        }
    }
    DbgPrint("ntrbda2: board configuration %u, IF1 offset %d MHz\n", context->board.word[BOARD_CONFIG],
             (int)(CHAR)context->board.word[BOARD_IF1_OFFSET]);
}

}  // namespace

DeviceContext* DeviceGetContext(PKSDEVICE device)
{
    return (DeviceContext*)device->Context;
}

NTSTATUS DeviceAdd(PKSDEVICE device)
{
    DeviceContext* context = (DeviceContext*)ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceContext), NTRB_POOL_TAG);
    if (context == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(context, sizeof(*context));
    if (!AllocateDeviceBuffers(context)) {
        FreeDeviceBuffers(context);
        ExFreePoolWithTag(context, NTRB_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KeInitializeEvent(&context->syncEvent, NotificationEvent, FALSE);
    InitializeListHead(&context->pendingReads);
    KeInitializeSpinLock(&context->pendingLock);
    KeInitializeMutex(&context->commandMutex, 0);
    KeInitializeSpinLock(&context->i2cReadLock);
    KeInitializeSpinLock(&context->completionLock);
    // Set last, so a failed add leaves no pointer to freed memory.
    device->Context = context;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated)
{
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(translated);
    UNREFERENCED_PARAMETER(untranslated);
    DeviceContext* context = DeviceGetContext(device);

    NTSTATUS status = UsbConfigure(device);
    if (!NT_SUCCESS(status)) {
        DbgPrint("ntrbda2: USB configuration failed %08X\n", (ULONG)status);
        return status;
    }
    UsbTransport* usb = context->usb;
    if (usb->commandPipe < 0 || usb->responsePipe < 0 || usb->streamPipe < 0) {
        DbgPrint("ntrbda2: endpoint missing\n");
        return STATUS_INVALID_DEVICE_STATE;
    }

    ConfigureBoard(device, context);

    // Plug and Play can stop a device and start it again; the flag keeps a second start from
    // creating a second factory.
    if (!context->filterFactoryCreated) {
        status = BdaCreateFilterFactory(device, &FilterDescriptor, &BdaFilterTemplate);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        context->filterFactoryCreated = 1;
    }

    // The demodulator stays off until the first filter opens.
    if (BridgeWakeAndWait(device) != STATUS_SUCCESS || !DemodPowerDown(device)) {
        DbgPrint("ntrbda2: demodulator not powered down at start\n");
    }
    return STATUS_SUCCESS;
}

void DeviceRemove(PKSDEVICE device, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    DeviceContext* context = DeviceGetContext(device);
    if (context == NULL) {
        return;
    }
    // No read may outlive the buffers it fills: stop them; a read the bus does not give back keeps
    // its buffers allocated.
    StreamSetState(device, KSSTATE_STOP);
    // The stop state is set first, since submissions look at it; cancelling earlier could let a
    // new read start behind the cancel.
    StreamCancelReads(device);
    if (!StreamWaitIdle(device, kRemoveWaitMilliseconds)) {
        DbgPrint("ntrbda2: a stream read is still pending at removal; its buffers stay allocated\n");
        // FreeIfAllocated skips NULL, so clearing these four fields is what keeps the memory a
        // pending read may still use. The other buffers are freed as usual.
        context->streamBuffers = NULL;
        context->streamUrbs = NULL;
        context->bufferBusy = NULL;
        context->urbBusy = NULL;
    }
    FreeDeviceBuffers(context);
    EepromFree(device);
    ExFreePoolWithTag(context, NTRB_POOL_TAG);
    device->Context = NULL;
}

// Only marks the device; memory is released in DeviceRemove, which follows once open handles are
// closed.
void DeviceSurpriseRemoval(PKSDEVICE device, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    DeviceGetContext(device)->gone = 1;
}

// Refuses only when three conditions meet: checkA2Failed is 1, the action is hibernation, and the
// pin is running or paused. An ordinary sleep during streaming is accepted.
NTSTATUS DeviceQueryPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo, DEVICE_POWER_STATE deviceFrom,
                          SYSTEM_POWER_STATE systemTo, SYSTEM_POWER_STATE systemFrom, POWER_ACTION action)
{
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(deviceTo);
    UNREFERENCED_PARAMETER(deviceFrom);
    UNREFERENCED_PARAMETER(systemTo);
    UNREFERENCED_PARAMETER(systemFrom);
    DeviceContext* context = DeviceGetContext(device);
    BOOLEAN streaming = context->pinState == KSSTATE_RUN || context->pinState == KSSTATE_PAUSE;
    if (context->checkA2Failed == 1 && action == PowerActionHibernate && streaming) {
        return STATUS_POWER_STATE_INVALID;
    }
    return STATUS_SUCCESS;
}

void DeviceSetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(from);
    switch (to) {
    case PowerDeviceD0:
        // Back at full power: initialise, then restore the last frequency and bandwidth.
        if (!HardwareInit(device)) {
            DbgPrint("ntrbda2: hardware initialisation failed at D0\n");
            break;
        }
        RetuneRf(device);
        TuneCurrent(device);
        break;
    case PowerDeviceUnspecified:
    case PowerDeviceD1:
    case PowerDeviceD2:
    case PowerDeviceD3:
        // If DemodProbePower returns TRUE, wake and power-down are both skipped. Otherwise the
        // bridge must wake before DemodPowerDown is tried.
        if (!DemodProbePower(device) && BridgeWakeAndWait(device) == STATUS_SUCCESS) {
            DemodPowerDown(device);
        }
        BridgeSuspendA(device, 0xFF);
        BridgeSuspendB(device, 0x00);
        break;
    default:
        break;
    }
}
