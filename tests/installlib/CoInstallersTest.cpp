// The co-installer entries: a second call after the removal cleans up what
// the driver package left behind.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <winsim/processes.h>
#include <winsim/programs.h>
#include <winsim/security.h>
#include <winsim/services.h>

#include "LibraryTest.h"
#include "MachineParts.h"
#include "../support/case_name.h"

namespace {

using CoInstallerEntry = decltype(&::CoInstallerEntry_Hz759);

const std::string System32 = "C:\\WINDOWS\\system32";
// Each filter path serves as a file on disk, as the registered COM server and, for TVRating.dll,
// as a module loaded in a process. The tests need the same spelling in these places.
const std::string Cpnotify = System32 + "\\Cpnotify.ax";
const std::string TvRating = System32 + "\\TVRating.dll";
const std::string Clsid = "HKLM\\SOFTWARE\\Classes\\CLSID\\";
// A fixed id, so that the tests can look the player up after the clean-up.
const DWORD PlayerId = 2400;

// Calls the entries directly instead of through SetupAPI, so a test chooses the context itself.
// Call makes a single call without a device, while CallsAroundRemoval passes a real device and
// makes both calls.
class CoInstallers : public LibraryTest {
protected:
    // The entry gets neither a device set nor device data, so it can't tell which package the
    // device came from. Tests that depend on the package's INF use CallsAroundRemoval instead.
    DWORD Call(const char* entry, DI_FUNCTION function, BOOL postProcessing, DWORD installResult = NO_ERROR)
    {
        COINSTALLER_CONTEXT_DATA context = {};
        context.PostProcessing = postProcessing;
        context.InstallResult = installResult;
        // Both entries share one signature, so the type taken from the Hz759 entry fits the QF468D
        // entry too.
        return loaded->Get<CoInstallerEntry>(entry)(function, nullptr, nullptr, &context);
    }

    // SetupAPI's two calls around the removal of the device, with one context: the first
    // result, and the second after a removal that ended with installResult.
    std::pair<DWORD, DWORD> CallsAroundRemoval(const char* entry, const std::string& instanceId,
                                               DWORD installResult = NO_ERROR)
    {
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, instanceId.c_str(), nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device)) << instanceId;
        // SetupAPI hands the same context to both calls, so what an entry stores there during the
        // first call is at hand in the second. A fresh context for the second call would lose it.
        COINSTALLER_CONTEXT_DATA context = {};
        const DWORD first = loaded->Get<CoInstallerEntry>(entry)(DIF_REMOVE, set, &device, &context);
        // Marks the moment at which Windows would remove the device. Nothing is removed here; a
        // test can set the hook to look at the machine between the two calls.
        afterFirstCall();
        context.PostProcessing = TRUE;
        // The result of the removal reaches the entry through the context. A value other than
        // NO_ERROR plays a removal that failed.
        context.InstallResult = installResult;
        const DWORD second = loaded->Get<CoInstallerEntry>(entry)(DIF_REMOVE, set, &device, &context);
        SetupDiDestroyDeviceInfoList(set);
        return {first, second};
    }
    // The default is an empty lambda and not an empty std::function, because calling the latter
    // throws.
    std::function<void()> afterFirstCall = [] {};

    // Opening processes of other accounts takes the debug privilege, and a token can hold it
    // disabled. It has to be switched on before the entry is called.
    static void EnableDebugPrivilege()
    {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
        TOKEN_PRIVILEGES privileges = {};
        // TOKEN_PRIVILEGES is declared with room for one entry, so a count of 1 and the plain
        // sizeof go together.
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr));
        CloseHandle(token);
    }

    bool Exists(const std::string& path) { return machine->files().exists(path); }
    bool KeyExists(const std::string& path) { return machine->registry().open(path) != nullptr; }

    // The lines appear on the debugger output in this order.
    void ExpectLogged(const std::vector<std::string>& expected)
    {
        const std::vector<std::string> lines = machine->log().lines();
        // Index of the next line to be found. Other lines may stand between the expected ones: for
        // A, B the log A, X, B brings it to 2 and passes, while B, A stops at 1 and the failure
        // names B.
        size_t at = 0;
        for (const std::string& line : lines)
            if (at < expected.size() && line == expected[at])
                ++at;
        EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
    }
};

// The ids are made of the product and serial that DeviceInstalledFrom gets: 0x7591 with B1 and
// 0x9251 with A1. If one side changes, the lookup in CallsAroundRemoval finds no device.
const std::string BoxInstance = "USB\\VID_1E3B&PID_7591\\B1";
const std::string AdapterInstance = "USB\\VID_1E3B&PID_9251\\A1";

// A plugged device whose driver the store's package installed: its driver key names the INF.
std::function<void(winsim::Machine&)> DeviceInstalledFrom(WORD product, std::string serial, std::string oemInf)
{
    // Captures by value, because the step runs when the machine is built, after the parameters of
    // this function are gone.
    return [=](winsim::Machine& m) {
        const DEVINST node = m.devices().plug_usb(m, UsbDevice(0x1E3B, product, serial));
        const std::string driver = "{4d36e96c-e325-11ce-bfc1-08002be10318}\\0007";
        // The lookup goes in two steps: the Driver value in the device's enum key names a class
        // key, and InfPath in that class key names the INF. Both values are needed to get from the
        // device to its package.
        m.registry().set_value(winsim::Devices::enum_key(m.devices().find(node)->device.instance_id), "Driver", REG_SZ,
                               winsim::reg_sz_bytes(driver));
        m.registry().set_value("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver, "InfPath", REG_SZ,
                               winsim::reg_sz_bytes(oemInf));
    };
}

// The capture box's files, its registered filters, its service and a player
// that has one of the filters loaded; the box's device came from oem5.inf,
// which adds the service.
winsim::MachineBuilder CaptureBoxMachine()
{
    winsim::MachineBuilder builder("xp32");
    // The INF of the box's device adds uMerge, which marks the service as one of the product's. A
    // service that the device's package doesn't add is left alone, as ServicesOfAnotherPackage
    // shows.
    builder.file(Cpnotify, "filter")
        .file(TvRating, "filter")
        .file(System32 + "\\Drivers\\R4usbwdm.sys", "driver")
        .file(System32 + "\\Drivers\\Xc3028.rom", "firmware")
        .reg_sz(Clsid + "{11111111-0000-0000-0000-000000000001}\\InprocServer32", "", Cpnotify)
        .reg_sz(Clsid + "{11111111-0000-0000-0000-000000000002}\\InprocServer32", "", TvRating)
        .service(Service("uMerge"))
        .file("C:\\WINDOWS\\inf\\oem5.inf", PackageAddingService("uMerge"))
        .then(DeviceInstalledFrom(0x7591, "B1", "oem5.inf"))
        .process("C:\\Program Files\\Player\\player.exe", {TvRating}, "", 1, PlayerId);
    return builder;
}

TEST_F(CoInstallers, Hz759AsksForPostProcessingAndThenEndsTheFilterUsersAndDeletesTheBoxsFiles)
{
    Start(CaptureBoxMachine());
    // The first call may do no more than write its line and ask for the second, since Windows
    // hasn't removed the device yet. Files and player must still be there.
    afterFirstCall = [this] {
        EXPECT_TRUE(Exists(Cpnotify));
        EXPECT_TRUE(machine->processes().find(PlayerId)->running());
        ExpectLogged({"***** CoInstallerEntry_Hz759 DIF_REMOVE(5) ********"});
    };

    // ERROR_DI_POSTPROCESSING_REQUIRED is how a co-installer asks SetupAPI to call it again after
    // the removal. NO_ERROR in its place would mean no second call and no clean-up.
    EXPECT_EQ(CallsAroundRemoval("CoInstallerEntry_Hz759", BoxInstance),
              std::make_pair(DWORD(ERROR_DI_POSTPROCESSING_REQUIRED), DWORD(NO_ERROR)));

    // A process that still runs has another exit code, so 0 shows that the player was ended.
    EXPECT_EQ(machine->processes().find(PlayerId)->exit_code, 0u);
    for (const char* file : {"Cpnotify.ax", "TVRating.dll", "Drivers\\R4usbwdm.sys", "Drivers\\Xc3028.rom"})
        EXPECT_FALSE(Exists(System32 + "\\" + file)) << file;
    EXPECT_FALSE(KeyExists(Clsid + "{11111111-0000-0000-0000-000000000001}")) << "Cpnotify.ax is registered";
    EXPECT_FALSE(KeyExists(Clsid + "{11111111-0000-0000-0000-000000000002}")) << "TVRating.dll is registered";
    EXPECT_FALSE(KeyExists(std::string(winsim::kServicesKey) + "\\uMerge"));
    const std::vector<std::string> unregistrations = machine->programs().command_lines("regsvr32.exe");
    // Stops the test before the two elements are read if a run is missing.
    ASSERT_EQ(unregistrations.size(), 2u);
    EXPECT_NE(unregistrations[0].find("/U /S \"" + Cpnotify + "\""), std::string::npos) << unregistrations[0];
    EXPECT_NE(unregistrations[1].find("/U /S \"" + TvRating + "\""), std::string::npos) << unregistrations[1];
    // The order matters: regsvr32 has to load a filter to unregister it, so that comes before the
    // deletion, and the player must let go of TVRating.dll before the file can be deleted. The two
    // forceDeleteFile lines come again after the service, where a missing file still counts as OK.
    ExpectLogged({"***** unRegisterDllFile(Cpnotify_ax) OK*****",
                  "***** unRegisterDllFile(TVRating_dll) OK*****",
                  "*****Delete TvRating.dll CpNotify.ax Modlule TVRATING.DLL*****",
                  "***** QInstallDll_forceDeleteFile(Cpnotify_ax.c_str()) OK*****",
                  "***** QInstallDll_forceDeleteFile(TVRating_dll.c_str()) OK*****",
                  "***** DeleteFile(R4usbwdm_sys) OK*****",
                  "***** DeleteFile(Xc3028_rom) OK*****",
                  "***** QInstallDll_DelServiceRegKey(uMerge) OK*****",
                  "***** QInstallDll_forceDeleteFile(Cpnotify_ax.c_str()) OK*****",
                  "***** QInstallDll_forceDeleteFile(TVRating_dll.c_str()) OK*****",
                  "***** CoInstallerEntry_Hz759 DIF_REMOVE PostProcessing (5) ********"});
    // The test never called LoadDrvMgr itself, so the answer shows the state the entry left
    // behind.
    EXPECT_FALSE(dll->IsAdministrator()) << "the tools are unloaded again";
}

TEST_F(CoInstallers, TheCleanUpNeverEndsItsOwnProcessThatHoldsAFilter)
{
    Start(CaptureBoxMachine());
    // Now two processes hold TVRating.dll, the player and the one the entry runs in. Ending the
    // second would end the setup in the middle of the removal.
    machine->modules().add_loaded_image(TvRating).load_count = 1;  // the setup process has the filter loaded

    EXPECT_EQ(Call("CoInstallerEntry_Hz759", DIF_REMOVE, TRUE), static_cast<DWORD>(NO_ERROR));

    EXPECT_FALSE(machine->processes().find(PlayerId)->running());
    const std::vector<std::string> lines = machine->log().lines();
    // The line is written for an ended process, so a count of 2 would mean that the own process
    // was taken as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "*****Delete TvRating.dll CpNotify.ax Modlule TVRATING.DLL*****"), 1)
        << "only the player is ended";
}

// Which processes the capture box's clean-up ends, by their image and modules.
struct FilterUser {
    const char* label;
    const char* image;
    // Loaded next to the image itself. The clean-up has to judge it by its file name and not by
    // the rest of its path.
    const char* module;
    const char* user;
    // What the clean-up is expected to do with the process, the same on both Windows presets.
    bool ended;
};
// GoogleTest finds this by its name and prints the label in failures; without it the struct would
// be shown as raw bytes.
void PrintTo(const FilterUser& value, std::ostream* out) { *out << value.label; }

class FilterUsers : public CoInstallers, public ::testing::WithParamInterface<FilterUser> {};

TEST_P(FilterUsers, OnlyProcessesHoldingTheFilterModuleItselfAreEnded)
{
    const DWORD id = 3000;
    // SCOPED_TRACE adds the preset to a failure message, since both rounds run the same lines.
    for (const char* preset : {"xp32", "vista32"}) {
        SCOPED_TRACE(preset);
        winsim::MachineBuilder builder(preset);
        builder.elevated().process(GetParam().image, {GetParam().image, GetParam().module}, GetParam().user, 1, id);
        Start(builder);
        // Without the privilege the processes of the system account might survive because they
        // can't be opened. With it, they survive because the clean-up spares them, which is what
        // the critical cases are about.
        EnableDebugPrivilege();  // as in a setup process that runs as the system

        Call("CoInstallerEntry_Hz759", DIF_REMOVE, TRUE);

        EXPECT_EQ(!machine->processes().find(id)->running(), GetParam().ended);
        // Ends this round's machine so that the next preset starts afresh. GoogleTest calls
        // TearDown once more after the test, so it must bear a repeated call.
        TearDown();
    }
}

// A module counts if its whole file name matches, whatever the case: tvrating.DLL does,
// MyTVRating.dll doesn't, and neither does helper.dll in a folder called CpNotify.ax. The two
// critical processes hold a real filter and are spared because of their image; ending them would
// bring Windows down.
INSTANTIATE_TEST_SUITE_P(
    CoInstallers, FilterUsers,
    ::testing::Values(
        FilterUser{"Player", "C:\\Program Files\\Player\\player.exe", "C:\\WINDOWS\\system32\\tvrating.DLL", "",
                   true},
        FilterUser{"ModuleWithALongerName", "C:\\WINDOWS\\explorer.exe",
                   "C:\\Program Files\\TV\\MyTVRating.dll", "", false},
        FilterUser{"ModuleNameInAFolderName", "C:\\App\\app.exe", "C:\\CpNotify.ax\\helper.dll", "", false},
        FilterUser{"CriticalProcess", "C:\\WINDOWS\\system32\\csrss.exe", "C:\\WINDOWS\\system32\\TVRating.dll",
                   "SYSTEM", false},
        FilterUser{"CriticalLogon", "C:\\WINDOWS\\system32\\WINLOGON.EXE", "C:\\WINDOWS\\system32\\Cpnotify.ax",
                   "SYSTEM", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CoInstallers, APostProcessingWhoseBindingFailsCleansNothing)
{
    // The tools need this export, so loading them fails. The entry then skips the clean-up but
    // still returns NO_ERROR.
    Start(CaptureBoxMachine().remove_export("advapi32.dll", "LookupPrivilegeValueA"));

    EXPECT_EQ(Call("CoInstallerEntry_Hz759", DIF_REMOVE, TRUE), static_cast<DWORD>(NO_ERROR));

    EXPECT_TRUE(Exists(TvRating));
    EXPECT_TRUE(machine->processes().find(PlayerId)->running());
    ExpectLogged({"***** CoInstallerEntry_Hz759 DIF_REMOVE PostProcessing (5) ********"});
    // A failed binding must give back the libraries it had already loaded, or their counts would
    // stay above 0.
    for (const char* name : {"setupapi.dll", "newdev.dll", "cfgmgr32.dll"})
        EXPECT_EQ(machine->modules().find(name)->load_count, 0) << name << " is still held";
}

// The adapter's driver files and service, with or without its key.
struct AdapterCase {
    const char* label;
    // When false, neither the service nor the INF that adds it is put on the machine. The clean-up
    // must take the missing key as done and still report NO_ERROR.
    bool serviceKey;
};
void PrintTo(const AdapterCase& value, std::ostream* out) { *out << value.label; }

class AdapterCleanUp : public CoInstallers, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterCleanUp, QF468DPostProcessingDeletesTheDriverAndItsServiceKey)
{
    // The key is written in capitals while the package's INF says ntrbda2, so the service has to
    // be matched without regard to case.
    const std::string serviceKey = std::string(winsim::kServicesKey) + "\\NTRBDA2";
    winsim::MachineBuilder builder("xp32");
    builder.file(System32 + "\\drivers\\ntrload2.sys", "loader")
        .file(System32 + "\\drivers\\ntrbda2.sys", "driver")
        .then(DeviceInstalledFrom(0x9251, "A1", "oem6.inf"));
    if (GetParam().serviceKey) {
        // The Enum subkey belongs to the system account, and its access list names no one else. A
        // plain delete by an administrator is refused there, so the clean-up has to get past this
        // list to remove the whole service key.
        winsim::SecurityInfo systemOnly;
        systemOnly.owner = winsim::kSystemSid;
        systemOnly.dacl = std::vector<winsim::Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, winsim::kSystemSid}};
        builder.service(Service("NTRBDA2"))
            .file("C:\\WINDOWS\\inf\\oem6.inf", PackageAddingService("ntrbda2"))
            .reg_dword(serviceKey + "\\Enum", "Count", 0)
            .key_security(serviceKey + "\\Enum", systemOnly);
    }
    Start(builder);

    // Only the result of the second call matters here; the Hz759 test checks both results of the
    // pair.
    EXPECT_EQ(CallsAroundRemoval("CoInstallerEntry_QF468D", AdapterInstance).second, static_cast<DWORD>(NO_ERROR));

    EXPECT_FALSE(Exists(System32 + "\\drivers\\ntrload2.sys"));
    EXPECT_FALSE(Exists(System32 + "\\drivers\\ntrbda2.sys"));
    EXPECT_FALSE(KeyExists(serviceKey));
    ExpectLogged({"***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"});
}

INSTANTIATE_TEST_SUITE_P(CoInstallers, AdapterCleanUp,
                         ::testing::Values(AdapterCase{"WithServiceKey", true}, AdapterCase{"KeyAlreadyGone", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The adapter's driver package is installed and its driver serves a device.
winsim::MachineBuilder AdapterMachine()
{
    winsim::MachineBuilder builder("xp32");
    // The INF is in place but no device is plugged by this builder. A test that needs one adds it,
    // as the one with the second adapter does.
    builder.file(System32 + "\\drivers\\ntrbda2.sys", "driver")
        .file("C:\\WINDOWS\\inf\\oem6.inf", PackageAddingService("ntrbda2"))
        .service(Service("NTRBDA2"));
    return builder;
}

TEST_F(CoInstallers, AFailedRemovalCleansNothingAndStaysFailed)
{
    Start(AdapterMachine());

    // The entry hands the removal's error back as its own result. NO_ERROR here would hide the
    // failure from SetupAPI.
    EXPECT_EQ(Call("CoInstallerEntry_QF468D", DIF_REMOVE, TRUE, ERROR_ACCESS_DENIED), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_TRUE(Exists(System32 + "\\drivers\\ntrbda2.sys"));
    EXPECT_TRUE(KeyExists(std::string(winsim::kServicesKey) + "\\NTRBDA2"));
    ExpectLogged({"***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (5) ********"});
}

TEST_F(CoInstallers, WhileAnotherAdapterIsPluggedTheDriverStays)
{
    winsim::MachineBuilder builder = AdapterMachine();
    // The Service value in the enum key ties the plugged device to the driver. Call passes no
    // device, so the entry has to find this one by looking through the machine.
    builder.then([](winsim::Machine& m) {
        const DEVINST second = m.devices().plug_usb(m, UsbDevice(0x1E3B, 0x9251, "B2"));
        m.registry().set_value(winsim::Devices::enum_key(m.devices().find(second)->device.instance_id), "Service",
                               REG_SZ, winsim::reg_sz_bytes("NTRBDA2"));
    });
    Start(builder);

    EXPECT_EQ(Call("CoInstallerEntry_QF468D", DIF_REMOVE, TRUE), DWORD(NO_ERROR));

    EXPECT_TRUE(Exists(System32 + "\\drivers\\ntrbda2.sys"));
    EXPECT_TRUE(KeyExists(std::string(winsim::kServicesKey) + "\\NTRBDA2"));
}

// The removed device's package adds no such service: the one of that name
// comes from another vendor's package for other devices and stays.
struct ForeignServiceCase {
    const char* entry;
    WORD product;
    // Must name the same product as the field above, with serial F1, because the test plugs the
    // device under that serial.
    const char* instance;
    // The service that the entry's clean-up would delete if it belonged to the product.
    const char* service;
    // The service that the removed device's own package adds instead.
    const char* deviceService;
};
void PrintTo(const ForeignServiceCase& value, std::ostream* out) { *out << value.entry; }

class ServicesOfAnotherPackage : public CoInstallers, public ::testing::WithParamInterface<ForeignServiceCase> {};

TEST_P(ServicesOfAnotherPackage, StayWithTheirKeys)
{
    const ForeignServiceCase& c = GetParam();
    const std::string serviceKey = std::string(winsim::kServicesKey) + "\\" + c.service;
    // The device's driver key leads to oem4.inf, and the service in question is added by oem5.inf.
    // For Hz759, oem4.inf adds R4usbwdm and oem5.inf adds uMerge, so uMerge isn't the box's and
    // stays.
    Start(winsim::MachineBuilder("xp32")
              .file("C:\\WINDOWS\\inf\\oem4.inf", PackageAddingService(c.deviceService))
              .then(DeviceInstalledFrom(c.product, "F1", "oem4.inf"))
              .file("C:\\WINDOWS\\inf\\oem5.inf", PackageAddingService(c.service))
              .service(Service(c.service))
              .reg_dword(serviceKey + "\\Parameters", "bandwidth", 7));

    EXPECT_EQ(CallsAroundRemoval(c.entry, c.instance).second, DWORD(NO_ERROR));

    // Windows marks a deleted service first and drops its key later, so an existing key alone
    // wouldn't prove that the service was spared.
    EXPECT_FALSE(machine->services().state(c.service).marked_for_delete);
    EXPECT_TRUE(KeyExists(serviceKey + "\\Parameters"));
    // Shows that the service was passed over for the intended reason and not because the clean-up
    // stopped earlier.
    EXPECT_TRUE(machine->log().contains(std::string("Service ") + c.service + " is no driver of the product"));
}

INSTANTIATE_TEST_SUITE_P(
    CoInstallers, ServicesOfAnotherPackage,
    ::testing::Values(ForeignServiceCase{"CoInstallerEntry_Hz759", 0x7591, "USB\\VID_1E3B&PID_7591\\F1", "uMerge", "R4usbwdm"},
                      ForeignServiceCase{"CoInstallerEntry_QF468D", 0x9251, "USB\\VID_1E3B&PID_9251\\F1", "NTRBDA2", "qf468d"}),
    [](const auto& info) { return case_name(info.param.entry); });

// Calls that only write their line.
struct OtherCall {
    const char* entry;
    DI_FUNCTION function;
    // The whole expected line. The finish-install function has a text of its own, and
    // DIF_INSTALLDEVICE gets the general one with its number.
    const char* line;
};
void PrintTo(const OtherCall& value, std::ostream* out) { *out << value.line; }

class OtherFunctions : public CoInstallers, public ::testing::WithParamInterface<OtherCall> {};

TEST_P(OtherFunctions, ReturnNoErrorAndOnlyWriteTheirLine)
{
    Start(CaptureBoxMachine());

    // PostProcessing is TRUE on purpose: the clean-up must depend on DIF_REMOVE as well, not on
    // this flag alone.
    EXPECT_EQ(Call(GetParam().entry, GetParam().function, TRUE), static_cast<DWORD>(NO_ERROR));

    EXPECT_TRUE(Exists(TvRating));
    // The clean-up would have started regsvr32 for the registered filters, so an empty list shows
    // that it didn't run.
    EXPECT_TRUE(machine->programs().runs().empty());
    ExpectLogged({GetParam().line});
}

// Each entry appears twice, so the function number is added to the test name to keep the names
// unique.
INSTANTIATE_TEST_SUITE_P(
    CoInstallers, OtherFunctions,
    ::testing::Values(
        OtherCall{"CoInstallerEntry_Hz759", DIF_NEWDEVICEWIZARD_FINISHINSTALL,
                  "***** CoInstallerEntry_Hz759 DIF_NEWDEVICEWIZARD_FINISHINSTALL(30) ********"},
        OtherCall{"CoInstallerEntry_Hz759", DIF_INSTALLDEVICE, "***** CoInstallerEntry_Hz759 InstallFunction = 2 ********"},
        OtherCall{"CoInstallerEntry_QF468D", DIF_NEWDEVICEWIZARD_FINISHINSTALL,
                  "***** CoInstallerEntry_QF468D DIF_NEWDEVICEWIZARD_FINISHINSTALL(30) ********"},
        OtherCall{"CoInstallerEntry_QF468D", DIF_INSTALLDEVICE,
                  "***** CoInstallerEntry_QF468D InstallFunction = 2 ********"}),
    [](const auto& info) { return case_name(info.param.entry) + "_" + std::to_string(info.param.function); });

}  // namespace
