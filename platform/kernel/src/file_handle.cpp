// File handles: create, close and device I/O control requests sent down a device stack.
#include "file_handle.h"

#include <ksmedia.h>

namespace ksim {
namespace {

// A request on the filter, or with the topology flag on one of its nodes; the length to send.
template <class NodeRequest>
ULONG FillNodeRequest(NodeRequest& request, KSIDENTIFIER NodeRequest::*identifier, const GUID& set, ULONG id,
                      ULONG flags, ULONG topologyFlag, std::optional<ULONG> node) {
    (request.*identifier).Set = set;
    (request.*identifier).Id = id;
    (request.*identifier).Flags = flags | (node ? topologyFlag : 0);
    request.NodeId = node.value_or(0);
    return node ? sizeof(NodeRequest) : sizeof(KSIDENTIFIER);
}

class PendingRead : public StreamRead {
public:
    explicit PendingRead(ULONG frameSize) : buffer_(frameSize) {
        KeInitializeEvent(&event_, NotificationEvent, FALSE);
        header_.Size = sizeof header_;
        header_.FrameExtent = frameSize;
        header_.Data = buffer_.data();
    }
    ~PendingRead() override {
        Cancel();
        if (irp_ != nullptr) KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, nullptr);
    }

    NTSTATUS Submit(PDEVICE_OBJECT top, PFILE_OBJECT file) {
        irp_ = IoBuildDeviceIoControlRequest(IOCTL_KS_READ_STREAM, top, nullptr, 0, &header_, sizeof header_, FALSE,
                                             &event_, &iosb_);
        if (irp_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        irp_->RequestorMode = UserMode;
        IoGetNextIrpStackLocation(irp_)->FileObject = file;
        irp_->Tail.Overlay.OriginalFileObject = file;
        return IoCallDriver(top, irp_);
    }

    bool Done() const override { return irp_ == nullptr || KeReadStateEvent(const_cast<PKEVENT>(&event_)) != 0; }
    NTSTATUS Status() const override { return Done() ? iosb_.Status : STATUS_PENDING; }
    std::vector<uint8_t> Data() const override {
        if (!Done() || !NT_SUCCESS(iosb_.Status)) return {};
        return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + header_.DataUsed);
    }
    void Cancel() override {
        if (!Done()) IoCancelIrp(irp_);
    }

private:
    std::vector<uint8_t> buffer_;
    KSSTREAM_HEADER header_{};
    KEVENT event_;
    IO_STATUS_BLOCK iosb_{};
    PIRP irp_ = nullptr;
};

class OpenFileHandle : public FileHandle {
public:
    OpenFileHandle(PDEVICE_OBJECT device, std::shared_ptr<int> openCount, Caller caller)
        : device_(device), openCount_(std::move(openCount)), caller_(std::move(caller)) {}
    ~OpenFileHandle() override { Close(); }

    NTSTATUS Create(const std::u16string& fileName, PFILE_OBJECT related) {
        name_ = fileName;
        file_.Type = 5;
        file_.Size = sizeof(FILE_OBJECT);
        file_.DeviceObject = device_;
        file_.RelatedFileObject = related;
        file_.FileName.Buffer = name_.data();
        file_.FileName.Length = file_.FileName.MaximumLength = USHORT(name_.size() * sizeof(char16_t));
        CallerScope scope(caller_);
        IO_STATUS_BLOCK iosb = io::SendAndWait(device_, [this](PIRP irp) {
            PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
            next->MajorFunction = IRP_MJ_CREATE;
            next->FileObject = &file_;
            irp->RequestorMode = UserMode;
            irp->Tail.Overlay.OriginalFileObject = &file_;
        }, STATUS_SUCCESS);
        open_ = NT_SUCCESS(iosb.Status);
        if (open_) ++*openCount_;
        return iosb.Status;
    }

    IoResult DeviceIoControl(ULONG code, const void* input, ULONG inputLength, void* output,
                             ULONG outputLength) override {
        if (!open_) return {STATUS_INVALID_HANDLE, 0};
        CallerScope scope(caller_);
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(code, io::TopOfStack(device_), const_cast<void*>(input), inputLength,
                                                 output, outputLength, FALSE, &event, &iosb);
        if (irp == nullptr) return {STATUS_INSUFFICIENT_RESOURCES, 0};
        irp->RequestorMode = UserMode;
        IoGetNextIrpStackLocation(irp)->FileObject = &file_;
        irp->Tail.Overlay.OriginalFileObject = &file_;
        if (IoCallDriver(io::TopOfStack(device_), irp) == STATUS_PENDING)
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        return {iosb.Status, iosb.Information};
    }

    IoResult Property(const void* request, ULONG requestLength, void* data, ULONG dataLength) override {
        return DeviceIoControl(IOCTL_KS_PROPERTY, request, requestLength, data, dataLength);
    }

    IoResult Property(const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                      std::optional<ULONG> node) override {
        KSP_NODE request{};
        const ULONG length =
            FillNodeRequest(request, &KSP_NODE::Property, set, id, flags, KSPROPERTY_TYPE_TOPOLOGY, node);
        return Property(&request, length, data, dataLength);
    }

    IoResult Method(const void* request, ULONG requestLength, void* data, ULONG dataLength) override {
        return DeviceIoControl(IOCTL_KS_METHOD, request, requestLength, data, dataLength);
    }

    IoResult Method(const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                    std::optional<ULONG> node) override {
        KSM_NODE request{};
        const ULONG length = FillNodeRequest(request, &KSM_NODE::Method, set, id, flags, KSMETHOD_TYPE_TOPOLOGY, node);
        return Method(&request, length, data, dataLength);
    }

    IoResult EnableEvent(const GUID& set, ULONG id, KSEVENTDATA& data, PKEVENT event,
                         std::optional<ULONG> node) override {
        KSE_NODE request{};
        const ULONG length =
            FillNodeRequest(request, &KSE_NODE::Event, set, id, KSEVENT_TYPE_ENABLE, KSEVENT_TYPE_TOPOLOGY, node);
        data = KSEVENTDATA{};
        data.NotificationType = KSEVENTF_EVENT_OBJECT;
        data.EventObject.Event = event;
        return DeviceIoControl(IOCTL_KS_ENABLE_EVENT, &request, length, &data, sizeof data);
    }

    IoResult DisableEvent(KSEVENTDATA& data) override {
        return DeviceIoControl(IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0);
    }

    NTSTATUS CreatePin(ULONG pinId, const KSDATAFORMAT& format, std::unique_ptr<FileHandle>& pin) override {
        if (!open_) return STATUS_INVALID_HANDLE;
        KSPIN_CONNECT connect{};
        connect.Interface.Set = KSINTERFACESETID_Standard;
        connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
        connect.Medium.Set = KSMEDIUMSETID_Standard;
        connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
        connect.PinId = pinId;
        connect.Priority = {KSPRIORITY_NORMAL, 1};
        // The pin's name is the pin string, a separator, then the connection and the format as bytes.
        std::u16string name = std::u16string(KSSTRING_Pin) + u"\\";
        const size_t bytes = sizeof connect + format.FormatSize;
        const size_t offset = name.size();
        name.resize(offset + (bytes + 1) / 2);
        std::memcpy(&name[offset], &connect, sizeof connect);
        std::memcpy(reinterpret_cast<uint8_t*>(&name[offset]) + sizeof connect, &format, format.FormatSize);
        auto handle = std::make_unique<OpenFileHandle>(device_, openCount_, caller_);
        NTSTATUS status = handle->Create(name, &file_);
        if (NT_SUCCESS(status)) pin = std::move(handle);
        return status;
    }

    NTSTATUS ReadStream(ULONG frameSize, std::unique_ptr<StreamRead>& read) override {
        if (!open_) return STATUS_INVALID_HANDLE;
        auto pending = std::make_unique<PendingRead>(frameSize);
        CallerScope scope(caller_);
        NTSTATUS status = pending->Submit(io::TopOfStack(device_), &file_);
        if (NT_SUCCESS(status)) read = std::move(pending);
        return status;
    }

    NTSTATUS SetState(KSSTATE state) override {
        return Property(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &state, sizeof state,
                        std::nullopt)
            .status;
    }

    NTSTATUS GetState(KSSTATE& state) override {
        return Property(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET, &state, sizeof state,
                        std::nullopt)
            .status;
    }

    NTSTATUS Close() override {
        if (!open_) return STATUS_SUCCESS;
        open_ = false;
        --*openCount_;
        CallerScope scope(caller_);
        return io::SendAndWait(device_, [this](PIRP irp) {
                   PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                   next->MajorFunction = IRP_MJ_CLOSE;
                   next->FileObject = &file_;
                   irp->RequestorMode = UserMode;
               }, STATUS_SUCCESS)
            .Status;
    }

    PFILE_OBJECT FileObject() override { return &file_; }

private:
    PDEVICE_OBJECT device_;
    std::shared_ptr<int> openCount_;
    Caller caller_;
    std::u16string name_;
    FILE_OBJECT file_{};
    bool open_ = false;
};

}  // namespace

NTSTATUS OpenFile(PDEVICE_OBJECT device, const std::u16string& fileName, PFILE_OBJECT related,
                  std::shared_ptr<int> openCount, const Caller& caller, std::unique_ptr<FileHandle>& handle) {
    auto file = std::make_unique<OpenFileHandle>(device, std::move(openCount), caller);
    NTSTATUS status = file->Create(fileName, related);
    if (NT_SUCCESS(status)) handle = std::move(file);
    return status;
}

}  // namespace ksim
