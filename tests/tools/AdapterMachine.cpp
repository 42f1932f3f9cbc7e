/*
 * Builds a simulated XP machine in a host folder, with the driver package on its drive and, as
 * asked, the adapter plugged in, the driver installed and a bandwidth value set. The machine is
 * current while this goes on, because the install runs through the service library loaded into
 * this process. At the end its state is saved and no machine is left current.
 */
#include "AdapterMachine.h"

#include <gtest/gtest.h>

#include <qInstallDll.h>
#include <winsim/builder.h>
#include <winsim/machine.h>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Ends with a backslash because file names are appended directly.
const std::string kPackage = "C:\\Program Files\\Tavikon\\inf\\XN925\\XP\\";

std::string SampleFile(const char* name)
{
    std::ifstream in(std::string(SAMPLES_DIR) + "/inf/XN925/XP/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Function>
Function Export(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

// Loads the service library (a fresh one on this machine) and installs the package's INF on the
// adapter, as the install tool's thread does.
void InstallThroughTheServiceLibrary()
{
    void* library = dlopen(QINSTALLDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    // A failed ASSERT leaves only this function; MakeAdapterMachine still goes on to save and
    // return the machine.
    ASSERT_NE(library, nullptr) << dlerror();
    auto loadManager = Export<decltype(&QInstallDll_LoadDrvMgr)>(library, "QInstallDll_LoadDrvMgr");
    auto unloadManager = Export<decltype(&QInstallDll_UnloadDrvMgr)>(library, "QInstallDll_UnloadDrvMgr");
    auto install = Export<decltype(&QInstallDll_InstallDevice)>(library, "QInstallDll_InstallDevice");
    ASSERT_NE(loadManager, nullptr);
    ASSERT_NE(unloadManager, nullptr);
    ASSERT_NE(install, nullptr);
    ASSERT_TRUE(loadManager());
    HARDWARE_ID adapter{};
    adapter.BusType = HwBusUsb;
    std::snprintf(adapter.HardwareId, sizeof(adapter.HardwareId), "USB\\VID_1E3B&PID_9251");
    adapter.VendorId = 0x1E3B;
    adapter.ProductId = 0x9251;
    BOOL restart = FALSE;
    EXPECT_TRUE(install(nullptr, &adapter, (kPackage + "ntrbda2.inf").c_str(), &restart, 0, 0));
    // Has to come before dlclose, as the function pointers lead into the library.
    EXPECT_TRUE(unloadManager());
    dlclose(library);
}

}  // namespace

std::shared_ptr<winsim::Machine> MakeAdapterMachine(const std::filesystem::path& folder, const AdapterMachine& how)
{
    winsim::MachineBuilder builder("xp32");
    builder.at(folder)
        .file(kPackage + "ntrbda2.inf", SampleFile("ntrbda2.inf"))
        .file(kPackage + "qInstallDll.dll", SampleFile("qInstallDll.dll"))  // the package's co-installer
        .file(kPackage + "ntrbda2.sys", "driver");
    if (how.plugged) {
        builder.usb_device({.vendor = 0x1E3B, .product = 0x9251, .serial = kAdapterSerial});
    }
    std::shared_ptr<winsim::Machine> machine = builder.make_current();
    if (how.installed) {
        InstallThroughTheServiceLibrary();
    }
    // Set after the install, so this value stands whatever the install writes. A given 0 is
    // written too.
    if (how.bandwidth) {
        machine->registry().set_value("HKLM\\SYSTEM\\CurrentControlSet\\Services\\ntrbda2", "bandwidth", REG_DWORD,
                                      winsim::reg_dword_bytes(*how.bandwidth));
    }
    // Saved last, so that the folder holds the install and the bandwidth as well.
    machine->save();
    winsim::set_current_machine(nullptr);
    return machine;
}
