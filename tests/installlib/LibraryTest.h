#pragma once
// Tests load the service library with dlopen after they have built their
// machine, as a program loads it at start, and unload it at the end: each
// test gets a fresh library (its manager and its OS code) on its own machine.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <winsim/builder.h>
#include <winsim/devices.h>

#include "qInstallDll.h"

class LoadedLibrary {
public:
    LoadedLibrary() : handle_(dlopen(QINSTALLDLL_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            throw std::runtime_error(dlerror());
    }
    ~LoadedLibrary() { dlclose(handle_); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    template <typename Function>
    Function Get(const char* name) const
    {
        void* address = dlsym(handle_, name);
        if (address == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return reinterpret_cast<Function>(address);
    }

    static bool IsLoaded()
    {
        void* handle = dlopen(QINSTALLDLL_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return false;
        dlclose(handle);
        return true;
    }

private:
    void* handle_;
};

#define QINSTALLDLL_EXPORT(name) \
    decltype(&::QInstallDll_##name) name = library.Get<decltype(&::QInstallDll_##name)>("QInstallDll_" #name)

// The exports of a loaded library, named without their prefix.
struct QInstallDll {
    explicit QInstallDll(const LoadedLibrary& loaded) : library(loaded) {}

    const LoadedLibrary& library;
    QINSTALLDLL_EXPORT(UninstallByID);
    QINSTALLDLL_EXPORT(StopService);
    QINSTALLDLL_EXPORT(IsAdministrator);
    QINSTALLDLL_EXPORT(IsDeviceInstalled);
    QINSTALLDLL_EXPORT(getAllDevicePresent);
    QINSTALLDLL_EXPORT(DelServiceRegKey);
    QINSTALLDLL_EXPORT(forceDeleteFile);
    QINSTALLDLL_EXPORT(DelInfFile);
    QINSTALLDLL_EXPORT(deleteInfFile__ByString);
    QINSTALLDLL_EXPORT(RemoveDevice);
    QINSTALLDLL_EXPORT(DelEnumRegKey);
    QINSTALLDLL_EXPORT(DelDriverRegKey);
    QINSTALLDLL_EXPORT(LoadDrvMgr);
    QINSTALLDLL_EXPORT(UnloadDrvMgr);
    QINSTALLDLL_EXPORT(UnInstallINF);
    QINSTALLDLL_EXPORT(RefreshDevice);
    QINSTALLDLL_EXPORT(InstallDevice);
    QINSTALLDLL_EXPORT(deleteRegKeyHKML);
    QINSTALLDLL_EXPORT(removeRegClassGuidDataBase);
    QINSTALLDLL_EXPORT(removeRegClassGuidDataBaseByDriverName);
    QINSTALLDLL_EXPORT(removeRegDeviceClass);
    QINSTALLDLL_EXPORT(ListProcessModules);
    QINSTALLDLL_EXPORT(ListProcessThreads);
    QINSTALLDLL_EXPORT(KillProcess);
};

#undef QINSTALLDLL_EXPORT

class LibraryTest : public ::testing::Test {
protected:
    // Builds the machine, makes it the current one and loads the library on it.
    void Start(const winsim::MachineBuilder& builder)
    {
        machine = builder.make_current();
        loaded.emplace();
        dll.emplace(*loaded);
    }

    void TearDown() override
    {
        if (dll)
            dll->UnloadDrvMgr();
        dll.reset();
        loaded.reset();
        EXPECT_FALSE(LoadedLibrary::IsLoaded()) << "the library stayed in the process";
    }

    // A record as the tool fills it: zeroed, then bus kind, text and ids.
    static HARDWARE_ID Record(int32_t busType, const std::string& text, int32_t vendorId, int32_t productId)
    {
        HARDWARE_ID record = {};
        record.BusType = busType;
        text.copy(record.HardwareId, sizeof(record.HardwareId) - 1);
        record.VendorId = vendorId;
        record.ProductId = productId;
        return record;
    }

    std::shared_ptr<winsim::Machine> machine;
    std::optional<LoadedLibrary> loaded;
    std::optional<QInstallDll> dll;
};

// Devices for the machines of the tests.
inline winsim::UsbDevice UsbDevice(WORD vendor, WORD product, std::string serial)
{
    winsim::UsbDevice device;
    device.vendor = vendor;
    device.product = product;
    device.serial = std::move(serial);
    return device;
}

inline winsim::PciDevice PciDevice(WORD vendor, WORD product, DWORD subsystem)
{
    winsim::PciDevice device;
    device.vendor = vendor;
    device.device = product;
    device.subsystem = subsystem;
    return device;
}

// A device node with its own instance id and hardware ids.
inline winsim::DeviceDescription DeviceNode(std::string instanceId, std::vector<std::string> hardwareIds)
{
    winsim::DeviceDescription device;
    device.instance_id = std::move(instanceId);
    device.hardware_ids = std::move(hardwareIds);
    return device;
}
