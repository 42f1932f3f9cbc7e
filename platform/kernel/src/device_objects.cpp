// Device objects, device stacks and driver object extensions.
#include "internal.h"

#include <cstdlib>

namespace {
constexpr SHORT kDeviceType = 3;

std::mutex g_mutex;
std::map<std::pair<PDRIVER_OBJECT, PVOID>, std::vector<std::max_align_t>> g_driverExtensions;
}  // namespace

namespace ksim::io {
void FreeDriverObjectExtensions(PDRIVER_OBJECT driver) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_driverExtensions, [driver](const auto& entry) { return entry.first.first == driver; });
}
}  // namespace ksim::io

void ksim::ForgetDriverObjectExtensions() {
    std::lock_guard lock(g_mutex);
    g_driverExtensions.clear();
}

extern "C" {

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING, ULONG DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
    const size_t extensionOffset = (sizeof(DEVICE_OBJECT) + 15) & ~size_t(15);
    auto memory = static_cast<uint8_t*>(std::calloc(1, extensionOffset + DeviceExtensionSize));
    if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    auto device = reinterpret_cast<PDEVICE_OBJECT>(memory);
    device->Type = kDeviceType;
    device->Size = USHORT(extensionOffset + DeviceExtensionSize);
    device->ReferenceCount = 0;
    device->DriverObject = DriverObject;
    device->DeviceExtension = DeviceExtensionSize != 0 ? memory + extensionOffset : nullptr;
    device->DeviceType = DeviceType;
    device->Characteristics = DeviceCharacteristics;
    device->StackSize = 1;
    device->Flags = DO_DEVICE_INITIALIZING;
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr; link = &(*link)->NextDevice) {
        if (*link == DeviceObject) {
            *link = DeviceObject->NextDevice;
            std::free(DeviceObject);
            return;
        }
    }
    ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(DeviceObject), 0,
               "IoDeleteDevice of a device its driver does not own");
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    PDEVICE_OBJECT top = ksim::io::TopOfStack(TargetDevice);
    top->AttachedDevice = SourceDevice;
    SourceDevice->StackSize = CCHAR(top->StackSize + 1);
    return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) { TargetDevice->AttachedDevice = nullptr; }

NTSTATUS IoAllocateDriverObjectExtension(PDRIVER_OBJECT DriverObject, PVOID ClientIdentificationAddress,
                                         ULONG DriverObjectExtensionSize, PVOID* DriverObjectExtension) {
    std::lock_guard lock(g_mutex);
    auto key = std::make_pair(DriverObject, ClientIdentificationAddress);
    if (g_driverExtensions.count(key) != 0) {
        *DriverObjectExtension = nullptr;
        return STATUS_OBJECT_NAME_COLLISION;
    }
    auto& storage = g_driverExtensions[key];
    storage.assign((DriverObjectExtensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1, {});
    *DriverObjectExtension = storage.data();
    return STATUS_SUCCESS;
}

PVOID IoGetDriverObjectExtension(PDRIVER_OBJECT DriverObject, PVOID ClientIdentificationAddress) {
    std::lock_guard lock(g_mutex);
    auto it = g_driverExtensions.find(std::make_pair(DriverObject, ClientIdentificationAddress));
    return it == g_driverExtensions.end() ? nullptr : it->second.data();
}
}
