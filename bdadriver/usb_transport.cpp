// USB transport: configuration, synchronous URBs and bulk transfers with a one-second limit.
#include "device.h"

namespace {

const ULONG kFirstConfigDescriptorSize = 521;
const ULONG kMaximumTransferSize = 0x10000;
const LONGLONG kBulkTimeout = -10000000LL;  // one second, relative
const UCHAR kCommandEndpoint = 0x01;
const UCHAR kResponseEndpoint = 0x81;
const UCHAR kStreamEndpoint = 0x86;
const USHORT kHighSpeedPacketSize = 512;

PVOID AllocateBlock(SIZE_T size)
{
    return ExAllocatePoolWithTag(NonPagedPool, size, WDM_POOL_TAG);
}

template <typename T>
void FreeBlock(T*& block)
{
    if (block != NULL) {
        ExFreePoolWithTag(block, WDM_POOL_TAG);
        block = NULL;
    }
}

NTSTATUS UrbResult(NTSTATUS status, PURB urb)
{
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status)) {
        return STATUS_UNSUCCESSFUL;
    }
    return status;
}

NTSTATUS ReadDeviceDescriptor(PKSDEVICE device, UsbTransport* usb, PURB urb)
{
    PUSB_DEVICE_DESCRIPTOR descriptor = (PUSB_DEVICE_DESCRIPTOR)AllocateBlock(sizeof(USB_DEVICE_DESCRIPTOR));
    if (descriptor == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildGetDescriptorRequest(urb, (USHORT)sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, descriptor, NULL, sizeof(USB_DEVICE_DESCRIPTOR),
                                 NULL);
    NTSTATUS status = UrbResult(UsbSubmitUrbSync(device, urb), urb);
    if (NT_SUCCESS(status) && urb->UrbControlDescriptorRequest.TransferBufferLength != sizeof(USB_DEVICE_DESCRIPTOR)) {
        status = STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(descriptor, WDM_POOL_TAG);
        return status;
    }
    usb->deviceDescriptor = descriptor;
    return STATUS_SUCCESS;
}

// Reads the whole configuration descriptor, growing the buffer to wTotalLength when needed.
NTSTATUS ReadConfigDescriptor(PKSDEVICE device, UsbTransport* usb, PURB urb)
{
    ULONG size = kFirstConfigDescriptorSize;
    for (;;) {
        PUSB_CONFIGURATION_DESCRIPTOR descriptor = (PUSB_CONFIGURATION_DESCRIPTOR)AllocateBlock(size);
        if (descriptor == NULL) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        UsbBuildGetDescriptorRequest(urb, (USHORT)sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST),
                                     USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, descriptor, NULL, size, NULL);
        NTSTATUS status = UrbResult(UsbSubmitUrbSync(device, urb), urb);
        ULONG returned = urb->UrbControlDescriptorRequest.TransferBufferLength;
        if (NT_SUCCESS(status) && returned < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
            status = STATUS_UNSUCCESSFUL;
        }
        if (!NT_SUCCESS(status)) {
            ExFreePoolWithTag(descriptor, WDM_POOL_TAG);
            return status;
        }
        ULONG total = descriptor->wTotalLength;
        if (total <= size) {
            if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR) || total > returned) {
                ExFreePoolWithTag(descriptor, WDM_POOL_TAG);
                return STATUS_UNSUCCESSFUL;
            }
            usb->configDescriptor = descriptor;
            return STATUS_SUCCESS;
        }
        ExFreePoolWithTag(descriptor, WDM_POOL_TAG);
        size = total;
    }
}

// Selects the configuration with its first interface and finds the three pipes.
NTSTATUS SelectConfiguration(PKSDEVICE device, UsbTransport* usb)
{
    PUSB_CONFIGURATION_DESCRIPTOR config = usb->configDescriptor;
    PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor =
        USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
    if (interfaceDescriptor == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    USBD_INTERFACE_LIST_ENTRY interfaces[2] = {};
    interfaces[0].InterfaceDescriptor = interfaceDescriptor;
    PURB urb = USBD_CreateConfigurationRequestEx(config, interfaces);
    if (urb == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PUSBD_INTERFACE_INFORMATION requested = interfaces[0].Interface;
    for (ULONG i = 0; i < requested->NumberOfPipes; ++i) {
        requested->Pipes[i].MaximumTransferSize = kMaximumTransferSize;
    }

    NTSTATUS status = UrbResult(UsbSubmitUrbSync(device, urb), urb);
    if (NT_SUCCESS(status)) {
        usb->configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        PUSBD_INTERFACE_INFORMATION selected = &urb->UrbSelectConfiguration.Interface;
        usb->interfaceInfo = (PUSBD_INTERFACE_INFORMATION)AllocateBlock(selected->Length);
        if (usb->interfaceInfo == NULL) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            RtlCopyMemory(usb->interfaceInfo, selected, selected->Length);
        }
    }
    ExFreePool(urb);
    return status;
}

void FindPipes(UsbTransport* usb)
{
    usb->commandPipe = -1;
    usb->responsePipe = -1;
    usb->streamPipe = -1;
    PUSBD_INTERFACE_INFORMATION info = usb->interfaceInfo;
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
        switch (info->Pipes[i].EndpointAddress) {
        case kCommandEndpoint:
            usb->commandPipe = (LONG)i;
            break;
        case kResponseEndpoint:
            usb->responsePipe = (LONG)i;
            break;
        case kStreamEndpoint:
            usb->streamPipe = (LONG)i;
            break;
        default:
            break;
        }
    }
    BOOLEAN highSpeed =
        usb->streamPipe >= 0 && info->Pipes[usb->streamPipe].MaximumPacketSize == kHighSpeedPacketSize;
    usb->streamReadLength = highSpeed ? STREAM_READ_LENGTH_HIGH_SPEED : STREAM_READ_LENGTH_FULL_SPEED;
}

NTSTATUS ResetPipe(PKSDEVICE device, USBD_PIPE_HANDLE pipe)
{
    struct _URB_PIPE_REQUEST request = {};
    request.Hdr.Length = sizeof(request);
    request.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    request.PipeHandle = pipe;
    return UsbSubmitUrbSync(device, (PURB)&request);
}

NTSTATUS BulkCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(deviceObject);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// One bulk transfer on the device's command URB. Only a complete read reaches the caller's buffer.
NTSTATUS BulkTransfer(PKSDEVICE device, LONG pipeIndex, PUCHAR buffer, ULONG length, BOOLEAN read)
{
    DeviceContext* context = DeviceGetContext(device);
    PUSBD_INTERFACE_INFORMATION info = context->usb->interfaceInfo;
    if (info == NULL || pipeIndex < 0 || (ULONG)pipeIndex >= info->NumberOfPipes) {
        return STATUS_INVALID_PARAMETER;
    }
    if (read && length > READ_STAGING_SIZE) {
        return STATUS_INVALID_PARAMETER;
    }
    USBD_PIPE_HANDLE pipe = info->Pipes[pipeIndex].PipeHandle;

    PUCHAR transferBuffer = buffer;
    if (read) {
        transferBuffer = context->readStaging;
    } else if (length <= STAGING_BUFFER_SIZE) {
        RtlCopyMemory(context->writeStaging, buffer, length);
        transferBuffer = context->writeStaging;
    }

    PURB urb = context->commandUrb;
    RtlZeroMemory(urb, COMMAND_URB_SIZE);
    ULONG flags = read ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : USBD_SHORT_TRANSFER_OK;
    UsbBuildInterruptOrBulkTransferRequest(urb, (USHORT)sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER), pipe,
                                           transferBuffer, NULL, length, flags, NULL);

    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus = {};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device->NextDeviceObject, NULL, 0, NULL,
                                             0, TRUE, &event, &ioStatus);
    if (irp == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, BulkCompletion, &event, TRUE, TRUE, TRUE);

    NTSTATUS status = IoCallDriver(device->NextDeviceObject, irp);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = kBulkTimeout;
        if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
            status = STATUS_TIMEOUT;
        } else {
            status = irp->IoStatus.Status;
        }
    }
    USBD_STATUS usbStatus = urb->UrbHeader.Status;
    ULONG transferred = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;

    // Let the I/O manager finish and free the IRP; it signals the event once more.
    KeClearEvent(&event);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);

    if (status == STATUS_DEVICE_NOT_CONNECTED) {
        context->gone = 1;
        return status;
    }
    if (status == STATUS_TIMEOUT) {
        return status;
    }
    if (usbStatus == USBD_STATUS_STALL_PID) {
        ResetPipe(device, pipe);
    }
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (!USBD_SUCCESS(usbStatus) || transferred != length) {
        return STATUS_UNSUCCESSFUL;
    }
    if (read) {
        RtlCopyMemory(buffer, transferBuffer, length);
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS UsbSubmitUrbSync(PKSDEVICE device, PURB urb)
{
    DeviceContext* context = DeviceGetContext(device);
    IO_STATUS_BLOCK ioStatus = {};
    KeClearEvent(&context->syncEvent);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device->NextDeviceObject, NULL, 0, NULL,
                                             0, TRUE, &context->syncEvent, &ioStatus);
    if (irp == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(device->NextDeviceObject, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&context->syncEvent, Executive, KernelMode, FALSE, NULL);
        status = ioStatus.Status;
    }
    return status;
}

NTSTATUS UsbConfigure(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    UsbTransport* usb = context->usb;
    context->configured = 0;
    UsbFreeConfiguration(context);

    PURB urb = (PURB)AllocateBlock(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
    if (urb == NULL) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = ReadDeviceDescriptor(device, usb, urb);
    if (NT_SUCCESS(status)) {
        status = ReadConfigDescriptor(device, usb, urb);
    }
    ExFreePoolWithTag(urb, WDM_POOL_TAG);
    if (NT_SUCCESS(status)) {
        status = SelectConfiguration(device, usb);
    }
    if (!NT_SUCCESS(status)) {
        UsbFreeConfiguration(context);
        return status;
    }
    FindPipes(usb);
    context->configured = 1;
    return STATUS_SUCCESS;
}

void UsbFreeConfiguration(DeviceContext* context)
{
    UsbTransport* usb = context->usb;
    FreeBlock(usb->interfaceInfo);
    FreeBlock(usb->deviceDescriptor);
    FreeBlock(usb->configDescriptor);
    usb->configurationHandle = NULL;
    usb->commandPipe = -1;
    usb->responsePipe = -1;
    usb->streamPipe = -1;
}

NTSTATUS BulkWrite(PKSDEVICE device, LONG pipeIndex, const UCHAR* data, ULONG length)
{
    return BulkTransfer(device, pipeIndex, (PUCHAR)data, length, FALSE);
}

NTSTATUS BulkRead(PKSDEVICE device, LONG pipeIndex, PUCHAR buffer, ULONG length)
{
    return BulkTransfer(device, pipeIndex, buffer, length, TRUE);
}
