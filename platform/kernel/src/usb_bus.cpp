// The USB bus driver (see usb_bus.h).
#include "usb_bus.h"

#include <simusb/usb_device.h>
#include <usbdlib.h>

namespace ksim {

ULONG UsbEndpointCount(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR interface);

struct UsbBus::Pipe {
    UCHAR endpoint = 0;  // 0: the default control pipe
    USBD_PIPE_TYPE type = UsbdPipeTypeControl;
    USHORT maximumPacketSize = 64;
    std::deque<PIRP> queue;
    PIRP carrying = nullptr;  // the request at the head that has moved part of its data
    ULONG moved = 0;
};

struct UsbBus::Port {
    UsbBus* bus = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    simusb::UsbDevice* device = nullptr;
    bool connected = true;
    size_t frameBudget = 0;  // bytes the link can still carry in this frame
    UCHAR configurationValue = 0;
    UCHAR configurationToken = 0;  // its address is the configuration handle
    std::vector<UCHAR> interfaceTokens;
    Pipe control;
    std::vector<std::unique_ptr<Pipe>> pipes;    // the selected configuration's pipes
    std::vector<std::unique_ptr<Pipe>> retired;  // pipes of an earlier configuration
};

namespace {
enum class Outcome { Done, Retry };

UsbBus::Port& PortOf(PDEVICE_OBJECT pdo) { return **static_cast<UsbBus::Port**>(pdo->DeviceExtension); }

PURB UrbOf(PIRP irp) { return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1); }

NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS FailUrb(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbdStatus) {
    urb->UrbHeader.Status = usbdStatus;
    return CompleteNow(irp, status);
}

void SetUrbResult(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbdStatus) {
    urb->UrbHeader.Status = usbdStatus;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
}

// How a transfer status from the wire ends a request.
Outcome FromWire(PIRP irp, PURB urb, simusb::TransferStatus status) {
    switch (status) {
        case simusb::TransferStatus::Ok:
            SetUrbResult(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
            return Outcome::Done;
        case simusb::TransferStatus::Stall:
            SetUrbResult(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
            return Outcome::Done;
        case simusb::TransferStatus::Disconnected:
            SetUrbResult(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
            return Outcome::Done;
        case simusb::TransferStatus::NoEndpoint:
            SetUrbResult(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
            return Outcome::Done;
        case simusb::TransferStatus::Timeout:
            return Outcome::Retry;
    }
    return Outcome::Retry;
}

PVOID TransferBuffer(PVOID buffer, PMDL mdl) {
    return buffer != nullptr ? buffer : mdl != nullptr ? MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority) : nullptr;
}

UsbBus::Pipe* FindPipe(UsbBus::Port& port, USBD_PIPE_HANDLE handle) {
    for (auto& pipe : port.pipes)
        if (pipe.get() == handle) return pipe.get();
    return nullptr;
}

Outcome GetDescriptor(UsbBus::Port& port, PIRP irp, PURB urb) {
    auto& request = urb->UrbControlDescriptorRequest;
    std::vector<uint8_t> descriptor;
    switch (request.DescriptorType) {
        case USB_DEVICE_DESCRIPTOR_TYPE: descriptor = port.device->DeviceDescriptor(); break;
        case USB_CONFIGURATION_DESCRIPTOR_TYPE: descriptor = port.device->ConfigurationDescriptor(); break;
        case USB_STRING_DESCRIPTOR_TYPE:
            descriptor = port.device->StringDescriptor(request.Index, request.LanguageId);
            break;
        default: break;
    }
    if (descriptor.empty()) {
        request.TransferBufferLength = 0;
        SetUrbResult(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
        return Outcome::Done;
    }
    const ULONG n = std::min<ULONG>(ULONG(descriptor.size()), request.TransferBufferLength);
    std::memcpy(TransferBuffer(request.TransferBuffer, request.TransferBufferMDL), descriptor.data(), n);
    request.TransferBufferLength = n;
    SetUrbResult(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    return Outcome::Done;
}

void CancelQueue(UsbBus::Pipe& pipe, NTSTATUS status, USBD_STATUS usbdStatus);

// The interface descriptor an interface entry of a select-configuration request names, with its
// endpoint count; null when the entry does not fit the request or the configuration.
PUSB_INTERFACE_DESCRIPTOR Describe(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSBD_INTERFACE_INFORMATION info,
                                   PUCHAR end, ULONG& endpoints) {
    if (reinterpret_cast<PUCHAR>(info) + info->Length > end) return nullptr;
    auto interface = USBD_ParseConfigurationDescriptorEx(configuration, configuration, info->InterfaceNumber,
                                                         info->AlternateSetting, -1, -1, -1);
    if (interface == nullptr || interface->bInterfaceNumber >= configuration->bNumInterfaces) return nullptr;
    endpoints = UsbEndpointCount(configuration, interface);
    return info->Length >= GET_USBD_INTERFACE_SIZE(endpoints) ? interface : nullptr;
}

PUSBD_INTERFACE_INFORMATION NextInterface(PUSBD_INTERFACE_INFORMATION info) {
    return reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
}

bool HasInterface(PUSBD_INTERFACE_INFORMATION info, PUCHAR end) {
    return reinterpret_cast<PUCHAR>(info) + GET_USBD_INTERFACE_SIZE(0) <= end && info->Length != 0;
}

// Gives every pipe of the interface a handle and fills its information.
void OpenPipes(UsbBus::Port& port, PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR interface,
               ULONG endpoints, PUSBD_INTERFACE_INFORMATION info) {
    info->Class = interface->bInterfaceClass;
    info->SubClass = interface->bInterfaceSubClass;
    info->Protocol = interface->bInterfaceProtocol;
    info->InterfaceHandle = &port.interfaceTokens[interface->bInterfaceNumber];
    info->NumberOfPipes = endpoints;
    auto position = reinterpret_cast<PUCHAR>(interface) + interface->bLength;
    for (ULONG i = 0; i < endpoints; ++i) {
        auto endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(
            USBD_ParseDescriptors(configuration, configuration->wTotalLength, position, USB_ENDPOINT_DESCRIPTOR_TYPE));
        auto pipe = std::make_unique<UsbBus::Pipe>();
        pipe->endpoint = endpoint->bEndpointAddress;
        pipe->type = USBD_PIPE_TYPE(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK);
        pipe->maximumPacketSize = endpoint->wMaxPacketSize;
        auto& out = info->Pipes[i];
        out.MaximumPacketSize = endpoint->wMaxPacketSize;
        out.EndpointAddress = endpoint->bEndpointAddress;
        out.Interval = endpoint->bInterval;
        out.PipeType = pipe->type;
        out.PipeHandle = pipe.get();
        if (out.MaximumTransferSize == 0) out.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        port.pipes.push_back(std::move(pipe));
        position = reinterpret_cast<PUCHAR>(endpoint) + endpoint->bLength;
    }
}

// Checks every interface entry against the configuration, sets the configuration on the device,
// then opens the pipes. The previous configuration's pipes and their requests go away.
Outcome SelectConfiguration(UsbBus::Port& port, PIRP irp, PURB urb) {
    auto& request = urb->UrbSelectConfiguration;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = request.ConfigurationDescriptor;
    auto end = reinterpret_cast<PUCHAR>(urb) + urb->UrbHeader.Length;
    if (configuration != nullptr) {
        for (auto info = &request.Interface; HasInterface(info, end); info = NextInterface(info)) {
            ULONG endpoints = 0;
            if (Describe(configuration, info, end, endpoints) == nullptr) {
                SetUrbResult(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
                return Outcome::Done;
            }
        }
    }

    for (auto& pipe : port.pipes) {
        CancelQueue(*pipe, STATUS_CANCELLED, USBD_STATUS_CANCELED);
        port.retired.push_back(std::move(pipe));
    }
    port.pipes.clear();
    const UCHAR value = configuration != nullptr ? configuration->bConfigurationValue : 0;
    if (!port.device->SelectConfiguration(value)) {
        port.configurationValue = 0;
        SetUrbResult(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
        return Outcome::Done;
    }
    port.configurationValue = value;
    if (configuration != nullptr) {
        port.interfaceTokens.assign(configuration->bNumInterfaces, 0);
        for (auto info = &request.Interface; HasInterface(info, end); info = NextInterface(info)) {
            ULONG endpoints = 0;
            PUSB_INTERFACE_DESCRIPTOR interface = Describe(configuration, info, end, endpoints);
            OpenPipes(port, configuration, interface, endpoints, info);
        }
        request.ConfigurationHandle = &port.configurationToken;
    }
    SetUrbResult(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    return Outcome::Done;
}

Outcome ResetPipe(UsbBus::Port& port, PIRP irp, PURB urb) {
    UsbBus::Pipe* pipe = FindPipe(port, urb->UrbPipeRequest.PipeHandle);
    if (pipe == nullptr) {
        SetUrbResult(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
        return Outcome::Done;
    }
    return FromWire(irp, urb, port.device->ResetPipe(pipe->endpoint));
}

size_t Charge(UsbBus::Port& port, size_t bytes) {
    const size_t charged = std::min(bytes, port.frameBudget);
    port.frameBudget -= charged;
    return charged;
}

// An OUT transfer goes as one message and takes its share of the frame.
Outcome BulkOut(UsbBus::Port& port, UsbBus::Pipe& pipe, PIRP irp, PURB urb) {
    auto& request = urb->UrbBulkOrInterruptTransfer;
    if (port.frameBudget == 0) return Outcome::Retry;
    auto buffer = static_cast<uint8_t*>(TransferBuffer(request.TransferBuffer, request.TransferBufferMDL));
    simusb::TransferResult result = port.device->BulkOut(pipe.endpoint, buffer, request.TransferBufferLength);
    Outcome outcome = FromWire(irp, urb, result.status);
    if (outcome != Outcome::Done) return outcome;
    Charge(port, result.length);
    request.TransferBufferLength = result.status == simusb::TransferStatus::Ok
                                       ? ULONG(std::min<size_t>(result.length, request.TransferBufferLength))
                                       : 0;
    return Outcome::Done;
}

// An IN transfer moves whole packets, as many as the frame has room for, and may span frames. It
// ends when the buffer is full or the device has no more (a short packet). A device that sends more
// than the rest of the buffer holds babbles: the transfer fails with what it moved before.
Outcome BulkIn(UsbBus::Port& port, UsbBus::Pipe& pipe, PIRP irp, PURB urb) {
    auto& request = urb->UrbBulkOrInterruptTransfer;
    auto buffer = static_cast<uint8_t*>(TransferBuffer(request.TransferBuffer, request.TransferBufferMDL));
    const ULONG requested = request.TransferBufferLength;
    if (pipe.carrying != irp) {
        pipe.carrying = irp;
        pipe.moved = 0;
    }
    const size_t packet = std::max<size_t>(pipe.maximumPacketSize, 1);
    const size_t remaining = requested - pipe.moved;
    const size_t wholePackets = (remaining + packet - 1) / packet * packet;
    const size_t chunk = std::min(wholePackets, port.frameBudget / packet * packet);
    if (chunk == 0 && remaining > 0) return Outcome::Retry;  // the frame is full
    // The packets land in the buffer, unless the last could run past its end: then they land aside.
    std::vector<uint8_t> wire(chunk > remaining ? chunk : 0);
    uint8_t* landing = wire.empty() ? buffer + pipe.moved : wire.data();
    simusb::TransferResult result = port.device->BulkIn(pipe.endpoint, landing, chunk);
    Outcome outcome = FromWire(irp, urb, result.status);
    if (outcome != Outcome::Done) return outcome;
    if (result.status != simusb::TransferStatus::Ok) {
        request.TransferBufferLength = pipe.moved;
        return Outcome::Done;
    }
    const size_t received = std::min(result.length, chunk);
    Charge(port, (received + packet - 1) / packet * packet);
    if (received > remaining) {
        request.TransferBufferLength = pipe.moved;
        SetUrbResult(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_BABBLE_DETECTED);
        return Outcome::Done;
    }
    if (!wire.empty()) std::memcpy(buffer + pipe.moved, wire.data(), received);
    pipe.moved += ULONG(received);
    if (pipe.moved < requested && received == chunk) return Outcome::Retry;  // more in the next frame
    request.TransferBufferLength = pipe.moved;
    if (pipe.moved < requested && !(request.TransferFlags & USBD_SHORT_TRANSFER_OK))
        SetUrbResult(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_ERROR_SHORT_TRANSFER);
    return Outcome::Done;
}

Outcome BulkTransfer(UsbBus::Port& port, UsbBus::Pipe& pipe, PIRP irp, PURB urb) {
    return USB_ENDPOINT_DIRECTION_IN(pipe.endpoint) ? BulkIn(port, pipe, irp, urb) : BulkOut(port, pipe, irp, urb);
}

Outcome Carry(UsbBus::Port& port, UsbBus::Pipe& pipe, PIRP irp) {
    PURB urb = UrbOf(irp);
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: return GetDescriptor(port, irp, urb);
        case URB_FUNCTION_SELECT_CONFIGURATION: return SelectConfiguration(port, irp, urb);
        case URB_FUNCTION_RESET_PIPE:
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_SYNC_RESET_PIPE:
        case URB_FUNCTION_SYNC_CLEAR_STALL: return ResetPipe(port, irp, urb);
        default: return BulkTransfer(port, pipe, irp, urb);
    }
}

// Completes a request taken off its queue; the caller is at DISPATCH_LEVEL.
void CompleteTaken(PIRP irp) { IoCompleteRequest(irp, IO_NO_INCREMENT); }

// Takes the request off the queue unless its cancellation has begun (the cancel routine then owns it).
bool TakeFromQueue(UsbBus::Pipe& pipe, PIRP irp) {
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) return false;
    std::erase(pipe.queue, irp);
    if (pipe.carrying == irp) pipe.carrying = nullptr;
    return true;
}

void CancelQueue(UsbBus::Pipe& pipe, NTSTATUS status, USBD_STATUS usbdStatus) {
    std::deque<PIRP> queued = pipe.queue;
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    for (PIRP irp : queued) {
        if (!TakeFromQueue(pipe, irp)) continue;
        SetUrbResult(irp, UrbOf(irp), status, usbdStatus);
        CompleteTaken(irp);
    }
    KeLowerIrql(irql);
}

NTSTATUS Queue(UsbBus::Pipe& pipe, PIRP irp, PDRIVER_CANCEL cancel) {
    UrbOf(irp)->UrbHeader.Status = USBD_STATUS_PENDING;
    IoMarkIrpPending(irp);
    pipe.queue.push_back(irp);
    IoSetCancelRoutine(irp, cancel);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        std::erase(pipe.queue, irp);
        SetUrbResult(irp, UrbOf(irp), STATUS_CANCELLED, USBD_STATUS_CANCELED);
        CompleteTaken(irp);
    }
    return STATUS_PENDING;
}

std::vector<UsbBus::Pipe*> AllPipes(UsbBus::Port& port) {
    std::vector<UsbBus::Pipe*> pipes{&port.control};
    for (auto& pipe : port.pipes) pipes.push_back(pipe.get());
    return pipes;
}

NTSTATUS SubmitUrb(UsbBus::Port& port, PIRP irp, PDRIVER_CANCEL cancel) {
    PURB urb = UrbOf(irp);
    if (urb == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER);
    if (!port.connected) return FailUrb(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);

    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& request = urb->UrbControlDescriptorRequest;
            if (urb->UrbHeader.Length < sizeof request ||
                (request.TransferBufferLength != 0 && TransferBuffer(request.TransferBuffer, request.TransferBufferMDL) == nullptr))
                return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
            return Queue(port.control, irp, cancel);
        }
        case URB_FUNCTION_SELECT_CONFIGURATION:
            if (urb->UrbHeader.Length < sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION))
                return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
            return Queue(port.control, irp, cancel);
        case URB_FUNCTION_RESET_PIPE:
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_SYNC_RESET_PIPE:
        case URB_FUNCTION_SYNC_CLEAR_STALL:
            if (FindPipe(port, urb->UrbPipeRequest.PipeHandle) == nullptr)
                return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
            return Queue(port.control, irp, cancel);
        case URB_FUNCTION_ABORT_PIPE: {
            UsbBus::Pipe* pipe = FindPipe(port, urb->UrbPipeRequest.PipeHandle);
            if (pipe == nullptr) return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
            CancelQueue(*pipe, STATUS_CANCELLED, USBD_STATUS_CANCELED);
            return FailUrb(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
        }
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
            auto& request = urb->UrbBulkOrInterruptTransfer;
            UsbBus::Pipe* pipe = FindPipe(port, request.PipeHandle);
            if (pipe == nullptr) return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
            const bool in = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
            if (urb->UrbHeader.Length < sizeof request || in != bool(USB_ENDPOINT_DIRECTION_IN(pipe->endpoint)) ||
                (request.TransferBufferLength != 0 && TransferBuffer(request.TransferBuffer, request.TransferBufferMDL) == nullptr))
                return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
            return Queue(*pipe, irp, cancel);
        }
        default:
            return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION);
    }
}
}  // namespace

UsbBus::UsbBus(Clock& clock) : clock_(clock) {
    driver_.DriverExtension = &driverExtension_;
    driverExtension_.DriverObject = &driver_;
    RtlInitUnicodeString(&driver_.DriverName, u"\\Driver\\usbhub");
    for (auto& dispatch : driver_.MajorFunction) dispatch = DispatchOther;
    driver_.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalIoctl;
    driver_.MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver_.MajorFunction[IRP_MJ_POWER] = DispatchPower;
    tickHandler_ = clock_.AddTickHandler([this] { Service(); });
}

UsbBus::~UsbBus() {
    clock_.RemoveTickHandler(tickHandler_);
    while (!ports_.empty()) DeletePdo(ports_.back()->pdo);
}

PDEVICE_OBJECT UsbBus::Plug(simusb::UsbDevice& device) {
    auto port = std::make_unique<Port>();
    port->bus = this;
    port->device = &device;
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(&driver_, sizeof(Port*), nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME,
                                   FALSE, &pdo)))
        Stop(DRIVER_VERIFIER_DETECTED_VIOLATION, 0, 0, "the bus could not create a PDO");
    *static_cast<Port**>(pdo->DeviceExtension) = port.get();
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    port->pdo = pdo;
    ports_.push_back(std::move(port));
    return pdo;
}

void UsbBus::Unplug(PDEVICE_OBJECT pdo) {
    Port& port = PortOf(pdo);
    port.connected = false;
    for (Pipe* pipe : AllPipes(port)) CancelQueue(*pipe, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
}

void UsbBus::DeletePdo(PDEVICE_OBJECT pdo) {
    Port& port = PortOf(pdo);
    for (Pipe* pipe : AllPipes(port)) CancelQueue(*pipe, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
    std::erase_if(ports_, [pdo](const auto& p) { return p->pdo == pdo; });
    IoDeleteDevice(pdo);
}

void UsbBus::Service() {
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    for (size_t p = 0; p < ports_.size(); ++p) {
        Port& port = *ports_[p];
        port.frameBudget = simusb::BulkBytesPerFrame(port.device->Speed());
        for (Pipe* pipe : AllPipes(port)) {
            // Only what is queued at the start of the frame; completions may queue more.
            size_t budget = pipe->queue.size();
            while (budget-- > 0 && !pipe->queue.empty() && port.connected) {
                PIRP irp = pipe->queue.front();
                if (Carry(port, *pipe, irp) == Outcome::Retry) break;
                if (TakeFromQueue(*pipe, irp)) CompleteTaken(irp);
            }
        }
        port.retired.clear();
    }
    KeLowerIrql(irql);
}

NTSTATUS UsbBus::DispatchInternalIoctl(PDEVICE_OBJECT device, PIRP irp) {
    Port& port = PortOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_INTERNAL_USB_SUBMIT_URB:
            return SubmitUrb(port, irp, CancelQueued);
        case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
            auto status = static_cast<PULONG>(stack->Parameters.Others.Argument1);
            if (status == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER);
            *status = port.connected ? USBD_PORT_ENABLED | USBD_PORT_CONNECTED : 0;
            return CompleteNow(irp, STATUS_SUCCESS);
        }
        case IOCTL_INTERNAL_USB_RESET_PORT:
            if (!port.connected) return CompleteNow(irp, STATUS_DEVICE_NOT_CONNECTED);
            // The hub restores the configuration after the reset, so pipe handles stay valid.
            port.device->PortReset();
            if (port.configurationValue != 0) port.device->SelectConfiguration(port.configurationValue);
            return CompleteNow(irp, STATUS_SUCCESS);
        default:
            return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

VOID UsbBus::CancelQueued(PDEVICE_OBJECT device, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Port& port = PortOf(device);
    for (Pipe* pipe : AllPipes(port)) {
        auto it = std::find(pipe->queue.begin(), pipe->queue.end(), irp);
        if (it != pipe->queue.end()) pipe->queue.erase(it);
        if (pipe->carrying == irp) pipe->carrying = nullptr;
    }
    SetUrbResult(irp, UrbOf(irp), STATUS_CANCELLED, USBD_STATUS_CANCELED);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    CompleteTaken(irp);
    KeLowerIrql(irql);
}

NTSTATUS UsbBus::DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    Port& port = PortOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            return CompleteNow(irp, STATUS_SUCCESS);
        case IRP_MN_REMOVE_DEVICE:
            for (Pipe* pipe : AllPipes(port)) CancelQueue(*pipe, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
            return CompleteNow(irp, STATUS_SUCCESS);
        case IRP_MN_QUERY_CAPABILITIES: {
            PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
            caps->Removable = TRUE;
            caps->SurpriseRemovalOK = TRUE;
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
            for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) caps->DeviceState[s] = PowerDeviceD3;
            caps->DeviceWake = PowerDeviceUnspecified;
            caps->SystemWake = PowerSystemUnspecified;
            return CompleteNow(irp, STATUS_SUCCESS);
        }
        default: {
            const NTSTATUS status = irp->IoStatus.Status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
    }
}

NTSTATUS UsbBus::DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    Port& port = PortOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PoStartNextPowerIrp(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
        const DEVICE_POWER_STATE state = stack->Parameters.Power.State.DeviceState;
        if (port.connected) port.device->SetSuspended(state != PowerDeviceD0);
        PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
    }
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        return CompleteNow(irp, STATUS_SUCCESS);
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS UsbBus::DispatchOther(PDEVICE_OBJECT, PIRP irp) { return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST); }

}  // namespace ksim
