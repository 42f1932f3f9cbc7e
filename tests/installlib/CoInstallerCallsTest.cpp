// The adapter's driver package names the library as its co-installer: the
// simulated SetupAPI loads it from the machine's system folder, as an
// instance of its own, and calls it while the device is installed and removed.
#include <fstream>
#include <iterator>
#include <string>

#include <setupapi.h>
#include <winsim/services.h>

#include "LibraryTest.h"

namespace {

// The package folder ends in a backslash, so file names are appended to it directly. System32 has
// none, so its users add one first.
const std::string Package = "C:\\Drivers\\XN925\\";
const std::string System32 = "C:\\WINDOWS\\system32";
const std::string Driver = System32 + "\\drivers\\ntrbda2.sys";
const std::string ServiceKey = std::string(winsim::kServicesKey) + "\\ntrbda2";

// Reads in binary mode because the samples include a DLL whose bytes must arrive unchanged. A file
// that can't be opened gives an empty string and no failure at this point.
std::string SampleFile(const std::string& relative)
{
    std::ifstream in(std::string(SAMPLES_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The XN925 package on an XP machine with the adapters plugged.
winsim::MachineBuilder AdapterMachine(int adapters)
{
    winsim::MachineBuilder builder("xp32");
    builder.file(Package + "ntrbda2.inf", SampleFile("inf/XN925/XP/ntrbda2.inf"))
        .file(Package + "qInstallDll.dll", SampleFile("inf/XN925/XP/qInstallDll.dll"))
        .file(Package + "ntrbda2.sys", "driver");
    // The serials count up from A0, which is where the instance id USB\VID_1E3B&PID_9251\A0 in the
    // tests comes from. With 0 nothing is plugged, and the package files just lie in their folder.
    for (int i = 0; i < adapters; ++i)
        builder.usb_device(UsbDevice(0x1E3B, 0x9251, "A" + std::to_string(i)));
    return builder;
}

class CoInstallerCalls : public LibraryTest {
protected:
    // The numbers and the text must agree with the UsbDevice that AdapterMachine plugs, otherwise
    // InstallDevice and IsDeviceInstalled look for a different device.
    const HARDWARE_ID adapter = Record(HwBusUsb, "USB\\VID_1E3B&PID_9251", 0x1E3B, 0x9251);

    // Installs through the library this process holds, so its manager is loaded when the test body
    // goes on. The ASSERT macros need a void function, and a failed one leaves just this helper.
    void StartInstalled(int adapters)
    {
        Start(AdapterMachine(adapters));
        ASSERT_TRUE(dll->LoadDrvMgr());
        BOOL restart = FALSE;
        ASSERT_TRUE(dll->InstallDevice(nullptr, &adapter, (Package + "ntrbda2.inf").c_str(), &restart, 0, 0));
    }

    // What `winsim remove` does.
    BOOL Remove(const std::string& instanceId)
    {
        // An instance id as the enumerator needs DIGCF_DEVICEINTERFACE, and DIGCF_ALLCLASSES
        // allows the null class GUID. The set then holds the one device, so index 0 below is the
        // right one.
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, instanceId.c_str(), nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
        const BOOL removed = SetupDiCallClassInstaller(DIF_REMOVE, set, &device);
        // Freeing the set may change the last error, so the removal's own error is kept and put
        // back. The test of the failed removal reads it after this method has returned.
        const DWORD error = GetLastError();
        SetupDiDestroyDeviceInfoList(set);
        SetLastError(error);
        return removed;
    }

    // Compares whole lines, so the DIF_REMOVE line before the removal isn't counted for the
    // PostProcessing line after it. The count tells a single call from a repeated one.
    int Lines(const std::string& line)
    {
        int count = 0;
        for (const std::string& logged : machine->log().lines())
            count += logged == line;
        return count;
    }

    bool Exists(const std::string& path) { return machine->files().exists(path); }

    // The install ran through the package's co-installer: after its registration it had the
    // interfaces' and the device's install functions, and it is the device's co-installer now.
    void ExpectInstalledThroughTheCoInstaller()
    {
        EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D InstallFunction = 32 ********"), 1) << "DIF_INSTALLINTERFACES";
        EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D InstallFunction = 2 ********"), 1) << "DIF_INSTALLDEVICE";
        EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D InstallFunction = 34 ********"), 0)
            << "DIF_REGISTER_COINSTALLERS comes before the co-installer is known";
        EXPECT_TRUE(Exists(System32 + "\\qInstallDll.dll"));
        EXPECT_TRUE(Exists(Driver));
        // The tests that use this helper begin with Start and not with StartInstalled, so the
        // manager isn't loaded yet and IsDeviceInstalled needs it.
        ASSERT_TRUE(dll->LoadDrvMgr());
        EXPECT_TRUE(dll->IsDeviceInstalled(&adapter));

        // The removal is part of the proof: the PostProcessing line appears if Windows kept the
        // co-installer registered for the device. Both callers plug serial A0.
        EXPECT_TRUE(Remove("USB\\VID_1E3B&PID_9251\\A0"));
        EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"), 1);
        EXPECT_FALSE(Exists(Driver));
    }
};

TEST_F(CoInstallerCalls, InstallingThePackageRegistersAndCallsTheCoInstallerInAnInstanceOfItsOwn)
{
    StartInstalled(1);

    EXPECT_TRUE(Exists(System32 + "\\qInstallDll.dll"));
    EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D InstallFunction = 2 ********"), 1) << "DIF_INSTALLDEVICE";
    // Looked at before the test loads the machine's copy itself further down.
    EXPECT_TRUE(std::filesystem::is_empty(machine->folder() / "loaded-modules")) << "the co-installer stays loaded";

    // The machine's qInstallDll.dll is another instance than the one this
    // process holds: its own entries and its own manager.
    HMODULE machineCopy = LoadLibraryA((System32 + "\\qInstallDll.dll").c_str());
    ASSERT_NE(machineCopy, nullptr);
    const FARPROC entry = GetProcAddress(machineCopy, "CoInstallerEntry_QF468D");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(entry), reinterpret_cast<void*>(loaded->Get<void (*)()>("CoInstallerEntry_QF468D")));
    // The step through void (*)() avoids a direct cast between unrelated function types, which
    // compilers warn about. The signature is taken from the declared export, so it can't drift
    // from it.
    auto isAdministrator = reinterpret_cast<decltype(&::QInstallDll_IsAdministrator)>(
        reinterpret_cast<void (*)()>(GetProcAddress(machineCopy, "QInstallDll_IsAdministrator")));
    // StartInstalled loaded the manager in this process's instance. If both instances shared their
    // globals, the machine's copy would answer TRUE as well, like the call on the next line.
    EXPECT_FALSE(isAdministrator()) << "the machine's instance shares the loaded manager of this one";
    EXPECT_TRUE(dll->IsAdministrator());
    EXPECT_FALSE(machine->modules().find(machineCopy)->thread_calls) << "DllMain turned thread calls off";
    EXPECT_TRUE(FreeLibrary(machineCopy));
}

TEST_F(CoInstallerCalls, RemovingTheAdapterRunsTheCleanUpAfterWindowsRemovedIt)
{
    StartInstalled(1);
    // Without this check the missing driver file at the end would also fit an install that never
    // copied it.
    ASSERT_TRUE(Exists(Driver));

    EXPECT_TRUE(Remove("USB\\VID_1E3B&PID_9251\\A0"));

    EXPECT_FALSE(dll->IsDeviceInstalled(&adapter));
    EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D DIF_REMOVE(5) ********"), 1);
    EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"), 1);
    EXPECT_FALSE(Exists(Driver));
    EXPECT_EQ(machine->registry().open(ServiceKey), nullptr);
    // forceDeleteFile reports TRUE for a missing file as long as the tools are loaded, so the call
    // tests the tools and needs no file.
    EXPECT_TRUE(dll->forceDeleteFile("C:\\missing.txt")) << "the co-installer's unload took this instance's tools";
}

TEST_F(CoInstallerCalls, WithASecondAdapterPluggedTheCleanUpIsSkipped)
{
    // Serials A0 and A1 are plugged and A0 is removed. The co-installer still gets its second
    // call, but A1 needs the driver file and the service key.
    StartInstalled(2);

    EXPECT_TRUE(Remove("USB\\VID_1E3B&PID_9251\\A0"));

    EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"), 1);
    EXPECT_TRUE(dll->IsDeviceInstalled(&adapter)) << "the second adapter";
    EXPECT_TRUE(Exists(Driver));
    EXPECT_NE(machine->registry().open(ServiceKey), nullptr);
}

TEST_F(CoInstallerCalls, AFailedRemovalLeavesTheDriverAndReportsTheFailure)
{
    StartInstalled(1);
    // The user changes after the install, so the install has administrator rights and the removal
    // doesn't. The co-installer is called after the failed removal too, and must then keep its
    // hands off the driver.
    machine->add_user("Bob", /*administrator=*/false);
    machine->set_process_user("Bob");

    EXPECT_FALSE(Remove("USB\\VID_1E3B&PID_9251\\A0"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_EQ(Lines("***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"), 1);
    EXPECT_TRUE(Exists(Driver));
    EXPECT_NE(machine->registry().open(ServiceKey), nullptr);
}

TEST_F(CoInstallerCalls, PluggingTheAdapterInstallsThePackageOfTheDriverStoreThroughItsCoInstaller)
{
    Start(AdapterMachine(0).then([](winsim::Machine& m) {
        ASSERT_EQ(winsim::copy_oem_inf(m, Package + "ntrbda2.inf", 0).error, DWORD(ERROR_SUCCESS));
    }));
    // Staging the package copies no driver file. The file that
    // ExpectInstalledThroughTheCoInstaller finds later therefore comes from plugging the device.
    ASSERT_FALSE(Exists(Driver));

    machine->devices().plug_usb(*machine, UsbDevice(0x1E3B, 0x9251, "A0"));

    ExpectInstalledThroughTheCoInstaller();
}

TEST_F(CoInstallerCalls, DPInstInstallsThePackageThroughItsCoInstaller)
{
    Start(AdapterMachine(1).file(Package + "DPInst.exe", "MZ"));
    // CreateProcessA takes a writable command line, hence the named string and data(). The quotes
    // keep the path one argument.
    std::string line = "\"" + Package + "DPInst.exe\" /S";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Package.c_str(), &startup, &process));
    // The exit code is final once the process has ended; read earlier it would be STILL_ACTIVE.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(exitCode, DWORD(1)) << "one package installed on a device";

    ExpectInstalledThroughTheCoInstaller();
}

}  // namespace
