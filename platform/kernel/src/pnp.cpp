// The PnP manager: device nodes from plug to removal, their power changes and device interfaces.
#include "file_handle.h"
#include "kernel_state.h"
#include "ks_internal.h"

namespace ksim {
namespace {

struct InterfaceRecord {
    PDEVICE_OBJECT pdo;
    DeviceInterface entry;
};
std::mutex g_interfacesMutex;
std::vector<InterfaceRecord> g_interfaces;
int g_nextInstance = 1;

void DropInterfaces(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(g_interfacesMutex);
    std::erase_if(g_interfaces, [pdo](const InterfaceRecord& r) { return r.pdo == pdo; });
}

CM_RESOURCE_LIST g_noResources{};

class PnpDeviceNode : public DeviceNode {
public:
    PnpDeviceNode(UsbBus& bus, simusb::UsbDevice& device, Driver& driver)
        : bus_(bus), pdo_(bus.Plug(device)), instance_(g_nextInstance++) {
        PDRIVER_ADD_DEVICE add = driver.Object()->DriverExtension->AddDevice;
        RequireIrqlAtMost(PASSIVE_LEVEL, "AddDevice");
        addStatus_ = add != nullptr ? add(driver.Object(), pdo_) : STATUS_NOT_SUPPORTED;
        hasFunctionDriver_ = NT_SUCCESS(addStatus_);
    }

    NTSTATUS AddStatus() const override { return addStatus_; }

    NTSTATUS Start() override {
        if (removed_ || !hasFunctionDriver_) return STATUS_NO_SUCH_DEVICE;
        return SendPnp(IRP_MN_START_DEVICE, [](PIO_STACK_LOCATION next) {
            next->Parameters.StartDevice.AllocatedResources = &g_noResources;
            next->Parameters.StartDevice.AllocatedResourcesTranslated = &g_noResources;
        });
    }

    NTSTATUS Stop() override {
        if (removed_) return STATUS_NO_SUCH_DEVICE;
        NTSTATUS status = SendPnp(IRP_MN_QUERY_STOP_DEVICE);
        if (!NT_SUCCESS(status)) {
            SendPnp(IRP_MN_CANCEL_STOP_DEVICE);
            return status;
        }
        return SendPnp(IRP_MN_STOP_DEVICE);
    }

    NTSTATUS QuerySystemPower(SYSTEM_POWER_STATE state, POWER_ACTION action) override {
        if (removed_) return STATUS_NO_SUCH_DEVICE;
        return SendPower(IRP_MN_QUERY_POWER, [state, action](PIO_STACK_LOCATION next) {
            next->Parameters.Power.Type = SystemPowerState;
            next->Parameters.Power.State.SystemState = state;
            next->Parameters.Power.ShutdownType = action;
        });
    }

    NTSTATUS SetDevicePower(DEVICE_POWER_STATE state) override {
        if (removed_) return STATUS_NO_SUCH_DEVICE;
        NTSTATUS status = SendPower(IRP_MN_SET_POWER, [state](PIO_STACK_LOCATION next) {
            next->Parameters.Power.Type = DevicePowerState;
            next->Parameters.Power.State.DeviceState = state;
        });
        if (NT_SUCCESS(status)) power_ = state;
        return status;
    }

    void SurpriseRemove() override {
        if (removed_ || surpriseRemoved_) return;
        surpriseRemoved_ = true;
        bus_.Unplug(pdo_);
        DisableInterfaces();
        SendPnp(IRP_MN_SURPRISE_REMOVAL);
    }

    NTSTATUS Remove() override {
        if (removed_) return STATUS_SUCCESS;
        if (*openCount_ > 0) return STATUS_DEVICE_BUSY;
        if (!surpriseRemoved_) {
            NTSTATUS status = SendPnp(IRP_MN_QUERY_REMOVE_DEVICE);
            if (!NT_SUCCESS(status)) {
                SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE);
                return status;
            }
        }
        SendPnp(IRP_MN_REMOVE_DEVICE);
        DropInterfaces(pdo_);
        bus_.DeletePdo(pdo_);
        removed_ = true;
        return STATUS_SUCCESS;
    }

    DEVICE_POWER_STATE PowerState() const override { return power_; }
    PDEVICE_OBJECT Pdo() override { return removed_ ? nullptr : pdo_; }

    PKSDEVICE KsDevice() override {
        if (removed_ || pdo_->AttachedDevice == nullptr) return nullptr;
        return ks::DeviceOfFdo(pdo_->AttachedDevice);
    }

    std::vector<DeviceInterface> Interfaces() const override {
        std::lock_guard lock(g_interfacesMutex);
        std::vector<DeviceInterface> list;
        for (auto& record : g_interfaces)
            if (record.pdo == pdo_) list.push_back(record.entry);
        return list;
    }

    NTSTATUS OpenFilter(std::unique_ptr<FileHandle>& handle, const GUID* category, const Caller& caller) override {
        if (removed_ || surpriseRemoved_) return STATUS_NO_SUCH_DEVICE;
        for (auto& entry : Interfaces()) {
            if (!entry.enabled || (category != nullptr && entry.classGuid != *category)) continue;
            return OpenFile(pdo_, u"\\" + entry.referenceString, nullptr, openCount_, caller, handle);
        }
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }

    int Instance() const { return instance_; }

private:
    NTSTATUS SendPnp(UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill = {}) {
        RequireIrqlAtMost(PASSIVE_LEVEL, "PnP request");
        return io::SendAndWait(pdo_, [&](PIRP irp) {
                   PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                   next->MajorFunction = IRP_MJ_PNP;
                   next->MinorFunction = minor;
                   if (fill) fill(next);
               }, STATUS_NOT_SUPPORTED)
            .Status;
    }

    NTSTATUS SendPower(UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill) {
        return io::SendAndWait(pdo_, [&](PIRP irp) {
                   PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                   next->MajorFunction = IRP_MJ_POWER;
                   next->MinorFunction = minor;
                   fill(next);
               }, STATUS_NOT_SUPPORTED)
            .Status;
    }

    void DisableInterfaces() {
        std::lock_guard lock(g_interfacesMutex);
        for (auto& record : g_interfaces)
            if (record.pdo == pdo_) record.entry.enabled = false;
    }

    UsbBus& bus_;
    PDEVICE_OBJECT pdo_;
    int instance_;
    NTSTATUS addStatus_ = STATUS_UNSUCCESSFUL;
    bool hasFunctionDriver_ = false;
    bool surpriseRemoved_ = false;
    bool removed_ = false;
    DEVICE_POWER_STATE power_ = PowerDeviceD0;
    std::shared_ptr<int> openCount_ = std::make_shared<int>(0);
};

}  // namespace

void ForgetDeviceInterfaces() {
    std::lock_guard lock(g_interfacesMutex);
    g_interfaces.clear();
}

DeviceNode& Kernel::PlugUsbDevice(simusb::UsbDevice& device, Driver& driver) {
    state_->nodes.push_back(std::make_unique<PnpDeviceNode>(*state_->bus, device, driver));
    return *state_->nodes.back();
}

}  // namespace ksim

extern "C" {

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "IoRegisterDeviceInterface");
    const std::u16string reference = ksim::FromUnicodeString(ReferenceString);
    char16_t pdoText[24];
    for (int i = 0; i < 16; ++i)
        pdoText[i] = u"0123456789ABCDEF"[(reinterpret_cast<uintptr_t>(PhysicalDeviceObject) >> (60 - 4 * i)) & 0xF];
    pdoText[16] = 0;
    std::u16string link = u"\\??\\USB#SIM#" + std::u16string(pdoText) + u"#" + ksim::GuidText(*InterfaceClassGuid);
    if (!reference.empty()) link += u"\\" + reference;
    {
        std::lock_guard lock(ksim::g_interfacesMutex);
        bool known = false;
        for (auto& record : ksim::g_interfaces) known = known || record.entry.symbolicLink == link;
        if (!known)
            ksim::g_interfaces.push_back({PhysicalDeviceObject, {*InterfaceClassGuid, reference, link, false}});
    }
    const size_t bytes = (link.size() + 1) * sizeof(char16_t);
    auto buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, ksim::Tag("IoDi")));
    if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, link.c_str(), bytes);
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = USHORT(bytes - sizeof(char16_t));
    SymbolicLinkName->MaximumLength = USHORT(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
    const std::u16string link = ksim::FromUnicodeString(SymbolicLinkName);
    std::lock_guard lock(ksim::g_interfacesMutex);
    for (auto& record : ksim::g_interfaces) {
        if (record.entry.symbolicLink != link) continue;
        record.entry.enabled = Enable != FALSE;
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}
}
