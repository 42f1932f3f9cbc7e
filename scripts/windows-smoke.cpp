// Loads qInstallDll.dll on a real Windows API, finds each export named on the command line and runs
// the calls that change nothing: bind, administrator test, present devices, an absent adapter, unbind.
// Exits non-zero when a name or a call fails.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "HardwareId.h"

namespace {

using BoolCall = bool (*)();
using DevicesCall = int (*)(HARDWARE_ID*, int);
using DeviceCall = bool (*)(const HARDWARE_ID*);

constexpr int DeviceCapacity = 512;
HARDWARE_ID devices[DeviceCapacity];

template <typename Call>
Call Bind(HMODULE library, const char* name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::printf("usage: %s DLL EXPORT...\n", argv[0]);
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) {
        std::printf("FAILED: LoadLibrary %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        if (!GetProcAddress(library, argv[i])) {
            std::printf("FAILED: export %s missing\n", argv[i]);
            ++failures;
        }
    }
    std::printf("exports found: %d of %d\n", argc - 2 - failures, argc - 2);

    auto load = Bind<BoolCall>(library, "QInstallDll_LoadDrvMgr");
    auto isAdministrator = Bind<BoolCall>(library, "QInstallDll_IsAdministrator");
    auto present = Bind<DevicesCall>(library, "QInstallDll_getAllDevicePresent");
    auto installed = Bind<DeviceCall>(library, "QInstallDll_IsDeviceInstalled");
    auto unload = Bind<BoolCall>(library, "QInstallDll_UnloadDrvMgr");
    if (!load || !isAdministrator || !present || !installed || !unload) {
        std::printf("FAILED: a called export is missing\n");
        return 1;
    }

    const bool loaded = load();
    std::printf("QInstallDll_LoadDrvMgr: %d\n", loaded);
    if (!loaded) {
        ++failures;
    }
    std::printf("QInstallDll_IsAdministrator: %d\n", isAdministrator());
    const int count = present(devices, DeviceCapacity);
    std::printf("QInstallDll_getAllDevicePresent: %d\n", count);
    for (int i = 0; i < count && i < DeviceCapacity; ++i) {
        std::printf("  %s\n", devices[i].HardwareId);
    }
    HARDWARE_ID absent = {};
    absent.BusType = HwBusUsb;
    std::strcpy(absent.HardwareId, "USB\\VID_1E3B&PID_FFFE");
    absent.VendorId = 0x1E3B;
    absent.ProductId = 0xFFFE;
    const bool absentFound = installed(&absent);
    std::printf("QInstallDll_IsDeviceInstalled (absent adapter): %d\n", absentFound);
    if (absentFound) {
        ++failures;
    }
    const bool unloaded = unload();
    std::printf("QInstallDll_UnloadDrvMgr: %d\n", unloaded);
    if (!unloaded) {
        ++failures;
    }
    FreeLibrary(library);
    std::printf("smoke run: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
