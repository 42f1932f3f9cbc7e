// Loading drivers: the module, the driver object, the service key and DriverEntry; unloading.
#include "kernel_state.h"

#include <dlfcn.h>

namespace ksim {
namespace {

class LoadedDriver : public Driver {
public:
    LoadedDriver(const std::string& serviceName, void* module) : serviceName_(serviceName), module_(module) {
        object_.Type = 4;
        object_.Size = sizeof(DRIVER_OBJECT);
        object_.DriverExtension = &extension_;
        extension_.DriverObject = &object_;
        name_ = u"\\Driver\\" + ToU16(serviceName);
        registryPath_ = Registry::ServiceKeyPath(serviceName);
        serviceKeyName_ = ToU16(serviceName);
        RtlInitUnicodeString(&object_.DriverName, name_.c_str());
        RtlInitUnicodeString(&extension_.ServiceKeyName, serviceKeyName_.c_str());
        RtlInitUnicodeString(&registryPathString_, registryPath_.c_str());
        for (auto& dispatch : object_.MajorFunction) dispatch = InvalidRequest;
    }
    ~LoadedDriver() override {
        if (module_ != nullptr) dlclose(module_);
    }

    NTSTATUS Enter(PDRIVER_INITIALIZE entry) {
        object_.DriverInit = entry;
        entryStatus_ = entry(&object_, &registryPathString_);
        return entryStatus_;
    }
    NTSTATUS EntryStatus() const override { return entryStatus_; }
    PDRIVER_OBJECT Object() override { return &object_; }
    const std::string& ServiceName() const override { return serviceName_; }
    bool loaded = true;

private:
    static NTSTATUS InvalidRequest(PDEVICE_OBJECT, PIRP irp) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }

    std::string serviceName_;
    void* module_;
    DRIVER_OBJECT object_{};
    DRIVER_EXTENSION extension_{};
    std::u16string name_;
    std::u16string registryPath_;
    std::u16string serviceKeyName_;
    UNICODE_STRING registryPathString_{};
    NTSTATUS entryStatus_ = STATUS_UNSUCCESSFUL;
};

}  // namespace

Driver& Kernel::LoadDriver(PDRIVER_INITIALIZE entry, const std::string& serviceName, const ServiceValues& values) {
    state_->registry.SetServiceKey(serviceName, values);
    auto driver = std::make_unique<LoadedDriver>(serviceName, nullptr);
    driver->Enter(entry);
    state_->drivers.push_back(std::move(driver));
    return *state_->drivers.back();
}

Driver& Kernel::LoadDriver(const std::string& modulePath, const std::string& serviceName, const ServiceValues& values) {
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error("cannot load driver module: " + std::string(dlerror()));
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (entry == nullptr) {
        dlclose(module);
        throw std::runtime_error("driver module has no DriverEntry: " + modulePath);
    }
    state_->registry.SetServiceKey(serviceName, values);
    auto driver = std::make_unique<LoadedDriver>(serviceName, module);
    driver->Enter(entry);
    state_->drivers.push_back(std::move(driver));
    return *state_->drivers.back();
}

NTSTATUS Kernel::UnloadDriver(Driver& driver) {
    auto& loaded = static_cast<LoadedDriver&>(driver);
    if (!loaded.loaded) return STATUS_SUCCESS;
    PDRIVER_OBJECT object = driver.Object();
    if (object->DeviceObject != nullptr) return STATUS_DEVICE_BUSY;
    if (NT_SUCCESS(driver.EntryStatus()) && object->DriverUnload != nullptr) object->DriverUnload(object);
    io::FreeDriverObjectExtensions(object);
    loaded.loaded = false;
    return STATUS_SUCCESS;
}

}  // namespace ksim
