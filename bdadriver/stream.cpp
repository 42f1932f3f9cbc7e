// Streaming: up to sixteen bulk reads in flight on the stream pipe, each into a bounce buffer of its
// own; every completed read is copied into the frames at the output pin's leading edge and, while
// the pin runs, followed by the next read.
#include "device.h"

namespace {

const ULONG kStreamSettleMicroseconds = 50000;

LONG TakeFreeSlot(PUCHAR busy)
{
    for (LONG i = 0; i < STREAM_FRAME_COUNT; ++i) {
        if (!busy[i]) {
            busy[i] = 1;
            return i;
        }
    }
    return -1;
}

PURB StreamUrb(DeviceContext* context, ULONG slot)
{
    return (PURB)(context->streamUrbs + (SIZE_T)slot * COMMAND_URB_SIZE);
}

PUCHAR StreamBuffer(DeviceContext* context, ULONG slot)
{
    return context->streamBuffers + (SIZE_T)slot * STREAM_FRAME_SIZE;
}

// Gives the read's slots back and frees its IRP; runs once the last holder lets go.
void ReleaseRead(DeviceContext* context, StreamRead* read)
{
    IoFreeIrp(read->irp);
    read->irp = NULL;
    context->bufferBusy[read->bufferSlot] = 0;
    context->urbBusy[read->urbSlot] = 0;
}

// Drops one holder of the read; TRUE when it was the last.
BOOLEAN DropHolder(DeviceContext* context, StreamRead* read)
{
    KIRQL irql;
    KeAcquireSpinLock(&context->pendingLock, &irql);
    if (!IsListEmpty(&read->link)) {
        RemoveEntryList(&read->link);
        InitializeListHead(&read->link);
    }
    BOOLEAN last = --read->holders == 0;
    KeReleaseSpinLock(&context->pendingLock, irql);
    return last;
}

// Copies received bytes into the frames waiting at the leading edge; what finds no frame is dropped.
void Deliver(DeviceContext* context, const UCHAR* data, ULONG length)
{
    while (length > 0) {
        PKSSTREAM_POINTER pointer = KsPinGetLeadingEdgeStreamPointer(context->outputPin, KSSTREAM_POINTER_STATE_LOCKED);
        if (pointer == NULL) {
            return;
        }
        ULONG room = pointer->OffsetOut.Remaining;
        ULONG copied = length < room ? length : room;
        RtlCopyMemory(pointer->OffsetOut.Data, data, copied);
        KsStreamPointerAdvanceOffsetsAndUnlock(pointer, 0, copied, FALSE);
        data += copied;
        length -= copied;
    }
}

}  // namespace

NTSTATUS StreamSubmitRead(PKSDEVICE device, LONG pipeIndex)
{
    DeviceContext* context = DeviceGetContext(device);
    PUSBD_INTERFACE_INFORMATION info = context->usb->interfaceInfo;
    if (info == NULL || pipeIndex < 0 || (ULONG)pipeIndex >= info->NumberOfPipes) {
        return STATUS_INVALID_PARAMETER;
    }
    LONG urbSlot = TakeFreeSlot(context->urbBusy);
    if (urbSlot < 0) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PURB urb = StreamUrb(context, (ULONG)urbSlot);
    RtlZeroMemory(urb, COMMAND_URB_SIZE);
    LONG bufferSlot = TakeFreeSlot(context->bufferBusy);
    if (bufferSlot < 0) {
        context->urbBusy[urbSlot] = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ULONG length = context->usb->streamReadLength < STREAM_FRAME_SIZE ? context->usb->streamReadLength
                                                                      : STREAM_FRAME_SIZE;
    UsbBuildInterruptOrBulkTransferRequest(urb, (USHORT)sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
                                           info->Pipes[pipeIndex].PipeHandle, StreamBuffer(context, (ULONG)bufferSlot),
                                           NULL, length, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, NULL);

    PIRP irp = IoAllocateIrp((CCHAR)(device->NextDeviceObject->StackSize + 1), FALSE);
    if (irp == NULL) {
        context->bufferBusy[bufferSlot] = 0;
        context->urbBusy[urbSlot] = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = urb;

    StreamRead* read = &context->streamReads[urbSlot];
    read->device = device;
    read->irp = irp;
    read->urbSlot = (ULONG)urbSlot;
    read->bufferSlot = (ULONG)bufferSlot;
    read->holders = 1;
    IoSetCompletionRoutine(irp, StreamReadComplete, read, TRUE, TRUE, TRUE);

    // Once STOP has begun no read may start: the state is checked where the read joins the list,
    // under the lock STOP takes to change it.
    KIRQL irql;
    KeAcquireSpinLock(&context->pendingLock, &irql);
    BOOLEAN running = context->pinState == KSSTATE_RUN;
    if (running) {
        InsertTailList(&context->pendingReads, &read->link);
    }
    KeReleaseSpinLock(&context->pendingLock, irql);
    if (!running) {
        read->holders = 0;
        ReleaseRead(context, read);
        return STATUS_INVALID_DEVICE_STATE;
    }

    NTSTATUS status = IoCallDriver(device->NextDeviceObject, irp);
    if (status != STATUS_PENDING) {
        // The completion routine has run and released the read.
        return status;
    }
    return STATUS_PENDING;
}

NTSTATUS StreamReadComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(deviceObject);
    StreamRead* read = (StreamRead*)context;
    PKSDEVICE device = read->device;
    DeviceContext* deviceContext = DeviceGetContext(device);

    KeAcquireSpinLock(&deviceContext->completionLock, &deviceContext->completionIrql);
    NTSTATUS status = irp->IoStatus.Status;
    BOOLEAN running = deviceContext->pinState == KSSTATE_RUN;
    if (status == STATUS_SUCCESS && running && deviceContext->outputPin != NULL) {
        PURB urb = StreamUrb(deviceContext, read->urbSlot);
        ULONG received = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        if (received >= 1 && received <= STREAM_FRAME_SIZE) {
            Deliver(deviceContext, StreamBuffer(deviceContext, read->bufferSlot), received);
        }
    }
    if (DropHolder(deviceContext, read)) {
        ReleaseRead(deviceContext, read);
    }
    KIRQL irql = deviceContext->completionIrql;
    KeReleaseSpinLock(&deviceContext->completionLock, irql);
    if (running && status == STATUS_SUCCESS) {
        StreamSubmitRead(device, deviceContext->usb->streamPipe);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Cancels every read in flight, most recent first. A read stays allocated while it is cancelled,
// so its completion cannot free it under the canceller.
void StreamCancelReads(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    for (;;) {
        KIRQL irql;
        KeAcquireSpinLock(&context->pendingLock, &irql);
        if (IsListEmpty(&context->pendingReads)) {
            KeReleaseSpinLock(&context->pendingLock, irql);
            return;
        }
        StreamRead* read = CONTAINING_RECORD(RemoveTailList(&context->pendingReads), StreamRead, link);
        InitializeListHead(&read->link);
        read->holders++;
        KeReleaseSpinLock(&context->pendingLock, irql);

        IoCancelIrp(read->irp);
        if (DropHolder(context, read)) {
            ReleaseRead(context, read);
        }
    }
}

void StreamSetState(PKSDEVICE device, KSSTATE state)
{
    DeviceContext* context = DeviceGetContext(device);
    KIRQL irql;
    KeAcquireSpinLock(&context->pendingLock, &irql);
    context->pinState = state;
    KeReleaseSpinLock(&context->pendingLock, irql);
}

// Waits until no read holds a stream buffer, at most `milliseconds`; TRUE when none does.
BOOLEAN StreamWaitIdle(PKSDEVICE device, ULONG milliseconds)
{
    DeviceContext* context = DeviceGetContext(device);
    for (ULONG waited = 0;; ++waited) {
        BOOLEAN busy = FALSE;
        for (ULONG i = 0; i < STREAM_FRAME_COUNT; ++i) {
            busy = busy || context->urbBusy[i] || context->bufferBusy[i];
        }
        if (!busy) {
            return TRUE;
        }
        if (waited == milliseconds) {
            return FALSE;
        }
        LARGE_INTEGER interval;
        interval.QuadPart = -10000;  // 1 ms
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
}

void StreamOnOff(PKSDEVICE device, BOOLEAN on)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG count = DemodCount(context);
    if (on) {
        for (ULONG i = 0; i < count; ++i) {
            DemodSetPower(device, 0, DemodAddress(context, i));
            KeStallExecutionProcessor(kStreamSettleMicroseconds);
        }
        DemodOutputOn(device);
        BridgeStreamOn(device);
        return;
    }
    DemodOutputOff(device);
    for (ULONG i = 0; i < count; ++i) {
        DemodSetPower(device, 1, DemodAddress(context, i));
        KeStallExecutionProcessor(kStreamSettleMicroseconds);
    }
    BridgeStreamOff(device);
}
