// Bridge commands: every command is one bulk write on the command pipe, under the command mutex.
// An I2C read adds the answer read from the response pipe.
#include "device.h"

namespace {

const LONGLONG kWakeSettleTime = -100 * 10000LL;  // 100 ms, relative

void TakeCommandMutex(DeviceContext* context)
{
    KeWaitForSingleObject(&context->commandMutex, Executive, KernelMode, FALSE, NULL);
}

void ReleaseCommandMutex(DeviceContext* context)
{
    KeReleaseMutex(&context->commandMutex, FALSE);
}

// One short command of its own bytes; a gone device is refused before anything is sent.
NTSTATUS SendCommand(PKSDEVICE device, const UCHAR* bytes, ULONG length)
{
    DeviceContext* context = DeviceGetContext(device);
    if (context->gone) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    TakeCommandMutex(context);
    NTSTATUS status = BulkWrite(device, context->usb->commandPipe, bytes, length);
    ReleaseCommandMutex(context);
    return status;
}

}  // namespace

NTSTATUS BridgeI2cWrite(PKSDEVICE device, UCHAR address, const UCHAR* data, ULONG length)
{
    DeviceContext* context = DeviceGetContext(device);
    if (context->gone) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (length > COMMAND_BUFFER_SIZE - 2) {
        return STATUS_INVALID_PARAMETER;
    }
    TakeCommandMutex(context);
    context->commandBuffer[0] = BRIDGE_CMD_I2C_WRITE;
    context->commandBuffer[1] = (UCHAR)(address & 0xFE);
    RtlCopyMemory(&context->commandBuffer[2], data, length);
    NTSTATUS status = BulkWrite(device, context->usb->commandPipe, context->commandBuffer, length + 2);
    ReleaseCommandMutex(context);
    return status;
}

NTSTATUS BridgeI2cRead(PKSDEVICE device, const UCHAR* registerBytes, ULONG registerCount, PUCHAR buffer,
                       ULONG readLength, UCHAR address)
{
    DeviceContext* context = DeviceGetContext(device);
    if (context->gone) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (registerCount > COMMAND_BUFFER_SIZE - 4 || readLength > 0xFFFF) {
        return STATUS_INVALID_PARAMETER;
    }
    TakeCommandMutex(context);
    PUCHAR command = context->commandBuffer;
    command[0] = BRIDGE_CMD_I2C_READ;
    command[1] = (UCHAR)(address | 1);
    RtlCopyMemory(&command[2], registerBytes, registerCount);
    command[2 + registerCount] = (UCHAR)(readLength >> 8);
    command[3 + registerCount] = (UCHAR)(readLength & 0xFF);
    ULONG commandLength = registerCount + 4;

    NTSTATUS status = BulkWrite(device, context->usb->commandPipe, command, commandLength);
    if (status == STATUS_SUCCESS) {
        status = BulkRead(device, context->usb->responsePipe, buffer, readLength);
        // An unanswered read gets the I2C bus recovered and one more try.
        if (status != STATUS_SUCCESS && !context->gone) {
            const UCHAR recover = BRIDGE_CMD_I2C_RECOVER;
            status = BulkWrite(device, context->usb->commandPipe, &recover, 1);
            if (status == STATUS_SUCCESS) {
                status = BulkWrite(device, context->usb->commandPipe, command, commandLength);
            }
            if (status == STATUS_SUCCESS) {
                status = BulkRead(device, context->usb->responsePipe, buffer, readLength);
            }
        }
    }
    ReleaseCommandMutex(context);
    return status;
}

NTSTATUS BridgeSleep(PKSDEVICE device)
{
    const UCHAR command[] = {BRIDGE_CMD_POWER, 0};
    return SendCommand(device, command, sizeof(command));
}

NTSTATUS BridgeWake(PKSDEVICE device)
{
    const UCHAR command[] = {BRIDGE_CMD_POWER, 0, 1};
    return SendCommand(device, command, sizeof(command));
}

NTSTATUS BridgeWakeAndWait(PKSDEVICE device)
{
    NTSTATUS status = BridgeWake(device);
    if (status == STATUS_SUCCESS) {
        LARGE_INTEGER interval;
        interval.QuadPart = kWakeSettleTime;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    return status;
}

NTSTATUS BridgeStreamOn(PKSDEVICE device)
{
    const UCHAR command[] = {BRIDGE_CMD_POWER, 1};
    return SendCommand(device, command, sizeof(command));
}

NTSTATUS BridgeStreamOff(PKSDEVICE device)
{
    const UCHAR command[] = {BRIDGE_CMD_POWER, 2};
    return SendCommand(device, command, sizeof(command));
}

NTSTATUS BridgeSuspendA(PKSDEVICE device, UCHAR value)
{
    const UCHAR command[] = {BRIDGE_CMD_SUSPEND_A, value};
    return SendCommand(device, command, sizeof(command));
}

NTSTATUS BridgeSuspendB(PKSDEVICE device, UCHAR value)
{
    const UCHAR command[] = {BRIDGE_CMD_SUSPEND_B, value};
    return SendCommand(device, command, sizeof(command));
}

int I2cWriteBytes(PKSDEVICE device, UCHAR address, const UCHAR* data, ULONG length)
{
    return BridgeI2cWrite(device, address, data, length) == STATUS_SUCCESS ? 1 : 0;
}

int I2cReadBytes(PKSDEVICE device, UCHAR address, const UCHAR* registerBytes, ULONG registerCount, PUCHAR buffer,
                 ULONG readLength)
{
    return BridgeI2cRead(device, registerBytes, registerCount, buffer, readLength, address) == STATUS_SUCCESS ? 1 : 0;
}
