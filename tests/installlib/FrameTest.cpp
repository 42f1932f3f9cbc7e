// Loading and unloading the library's tools, the run-time binding of the
// system entry points, and exports called without the tools.
#include <memory>
#include <string>
#include <vector>

#include <vcl/SysUtils.h>

#include "LibraryTest.h"
#include "../support/case_name.h"

namespace {

const char* const DeviceInf =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\n"
    "[Manufacturer]\r\n%Mfg%=Models\r\n"
    "[Models]\r\n%Dev%=Dev.Install,USB\\VID_1234&PID_5678\r\n"
    "[Dev.Install]\r\n"
    "[Strings]\r\nMfg=\"Maker\"\r\nDev=\"Tuner\"\r\n";

// A machine with one attached USB device, an INF that lists it in the INF
// folder, a file and a registry key.
winsim::MachineBuilder MachineWithDevice(std::string preset = "xp32")
{
    winsim::MachineBuilder builder(preset);
    builder.file("C:\\WINDOWS\\inf\\oem1.inf", DeviceInf)
        .file("C:\\Data\\victim.txt", "VID_1234")
        .reg_key("HKLM\\SOFTWARE\\Victim")
        .then([](winsim::Machine& machine) {
            machine.devices().plug_usb(machine, UsbDevice(0x1234, 0x5678, "A1"));
        });
    return builder;
}

const char* const DeviceInstance = "USB\\VID_1234&PID_5678\\A1";

class Frame : public LibraryTest {
protected:
    HARDWARE_ID device = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    bool DevicePresent() { return machine->devices().find(DeviceInstance)->present; }

    // Every export that needs the tools gives false or 0 and changes nothing.
    void ExpectNoToolWorks()
    {
        HARDWARE_ID found[4] = {};
        BOOL restart = FALSE;
        EXPECT_FALSE(dll->IsDeviceInstalled(&device));
        EXPECT_EQ(dll->getAllDevicePresent(found, 4), 0);
        EXPECT_FALSE(dll->RemoveDevice(&device));
        EXPECT_FALSE(dll->InstallDevice(nullptr, &device, "C:\\WINDOWS\\inf\\oem1.inf", &restart, 0, 0));
        EXPECT_FALSE(dll->UnInstallINF("oem1.inf", 1));
        EXPECT_FALSE(dll->RefreshDevice());
        EXPECT_FALSE(dll->DelInfFile(&device, 1));
        EXPECT_FALSE(dll->deleteInfFile__ByString("VID_1234"));
        EXPECT_FALSE(dll->forceDeleteFile("C:\\Data\\victim.txt"));
        EXPECT_FALSE(dll->IsAdministrator());
        EXPECT_FALSE(dll->DelServiceRegKey("victim"));
        EXPECT_EQ(dll->DelEnumRegKey(&device), 0);
        EXPECT_EQ(dll->DelDriverRegKey(&device), 0);
        EXPECT_FALSE(dll->deleteRegKeyHKML("SOFTWARE\\Victim"));
        EXPECT_EQ(dll->removeRegClassGuidDataBase("{4d36e96c-e325-11ce-bfc1-08002be10318}", &device), 0);
        EXPECT_EQ(dll->removeRegClassGuidDataBaseByDriverName("{4d36e96c-e325-11ce-bfc1-08002be10318}", "x.sys"), 0);
        EXPECT_EQ(dll->removeRegDeviceClass("{65e8773d-8f56-11d0-a3b9-00a0c9223196}", 0x1234, 0x5678), 0);

        EXPECT_TRUE(DevicePresent());
        EXPECT_FALSE(restart);
        EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem1.inf"));
        EXPECT_TRUE(machine->files().exists("C:\\Data\\victim.txt"));
        EXPECT_NE(machine->registry().open("HKLM\\SOFTWARE\\Victim"), nullptr);
        EXPECT_EQ(found[0].BusType, 0);
    }
};

TEST_F(Frame, WithoutLoadDrvMgrTheToolExportsDoNothing)
{
    Start(MachineWithDevice());

    ExpectNoToolWorks();
    EXPECT_FALSE(dll->UnloadDrvMgr());
}

TEST_F(Frame, AfterUnloadDrvMgrTheToolExportsDoNothing)
{
    Start(MachineWithDevice());
    ASSERT_TRUE(dll->LoadDrvMgr());
    ASSERT_TRUE(dll->UnloadDrvMgr());

    ExpectNoToolWorks();
}

TEST_F(Frame, LoadUnloadAndLoadAgainGivesAWorkingManager)
{
    Start(MachineWithDevice());

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->IsDeviceInstalled(&device));
    EXPECT_TRUE(dll->UnloadDrvMgr());
    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->IsDeviceInstalled(&device));
    EXPECT_TRUE(dll->IsAdministrator());
}

TEST_F(Frame, LoadsAreCountedAndOnlyTheLastUnloadFreesTheTools)
{
    Start(MachineWithDevice());

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->LoadDrvMgr()) << "a co-installer in the same process loads again";
    EXPECT_TRUE(dll->UnloadDrvMgr());
    EXPECT_TRUE(dll->IsDeviceInstalled(&device)) << "the first caller's tools were freed";
    EXPECT_TRUE(dll->UnloadDrvMgr());
    EXPECT_FALSE(dll->IsDeviceInstalled(&device));
    EXPECT_FALSE(dll->UnloadDrvMgr());
}

TEST_F(Frame, UnloadDrvMgrReleasesTheSystemLibraries)
{
    Start(MachineWithDevice());
    const std::vector<std::string> bound = {"setupapi.dll", "newdev.dll", "cfgmgr32.dll"};

    ASSERT_TRUE(dll->LoadDrvMgr());
    for (const std::string& name : bound)
        EXPECT_GT(machine->modules().find(name)->load_count, 0) << name;
    ASSERT_TRUE(dll->UnloadDrvMgr());
    for (const std::string& name : bound)
        EXPECT_EQ(machine->modules().find(name)->load_count, 0) << name;
}

TEST_F(Frame, LoadDrvMgrEnablesTheInstallPrivileges)
{
    Start(MachineWithDevice());

    ASSERT_TRUE(dll->LoadDrvMgr());

    EXPECT_TRUE(machine->process_token().enabled("SeTakeOwnershipPrivilege"));
    EXPECT_TRUE(machine->process_token().enabled("SeLoadDriverPrivilege"));
}

TEST_F(Frame, IsAdministratorNeedsTheToolsAndTheAdministratorsGroup)
{
    Start(MachineWithDevice().user("Ann", /*administrator=*/true));
    EXPECT_FALSE(dll->IsAdministrator());
    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->IsAdministrator());
}

// Whose token counts as an administrator's.
struct AdministratorCase {
    const char* label;
    const char* preset;
    bool administrator;
    bool elevated;
    bool expected;
};
void PrintTo(const AdministratorCase& value, std::ostream* out) { *out << value.label; }

class FrameAdministrator : public Frame, public ::testing::WithParamInterface<AdministratorCase> {};

TEST_P(FrameAdministrator, IsAdministratorCountsOnlyAnEnabledAdministratorsGroup)
{
    Start(MachineWithDevice(GetParam().preset).user("Ann", GetParam().administrator).elevated(GetParam().elevated));
    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_EQ(dll->IsAdministrator(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, FrameAdministrator,
    ::testing::Values(AdministratorCase{"PlainUser", "xp32", false, false, false},
                      AdministratorCase{"Administrator", "xp32", true, false, true},
                      AdministratorCase{"FilteredAdministratorUnderUac", "vista32", true, false, false},
                      AdministratorCase{"ElevatedAdministrator", "vista32", true, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

struct MissingExport {
    const char* label;
    const char* module;
    const char* name;
};
void PrintTo(const MissingExport& value, std::ostream* out) { *out << value.label; }

class FrameMissingExport : public Frame, public ::testing::WithParamInterface<MissingExport> {};

TEST_P(FrameMissingExport, FailsLoadDrvMgrAndUnloadDrvMgrFreesThePartialBinding)
{
    Start(MachineWithDevice().remove_export(GetParam().module, GetParam().name));

    EXPECT_FALSE(dll->LoadDrvMgr());
    ExpectNoToolWorks();
    EXPECT_TRUE(dll->UnloadDrvMgr());
    for (const char* name : {"setupapi.dll", "newdev.dll", "cfgmgr32.dll"})
        EXPECT_EQ(machine->modules().find(name)->load_count, 0) << name;
    EXPECT_FALSE(dll->LoadDrvMgr()) << "the export is still missing";
}

INSTANTIATE_TEST_SUITE_P(Frame, FrameMissingExport,
                         ::testing::Values(MissingExport{"FirstOfAdvapi32", "advapi32.dll", "LookupPrivilegeValueA"},
                                           MissingExport{"LastOfAdvapi32", "advapi32.dll", "SetNamedSecurityInfoA"},
                                           MissingExport{"Setupapi", "setupapi.dll", "SetupDiRemoveDevice"},
                                           MissingExport{"Newdev", "newdev.dll", "UpdateDriverForPlugAndPlayDevicesA"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Frame, WithoutCfgmgr32EntryPointsTheBindingHoldsButTreeWalksFail)
{
    Start(MachineWithDevice().remove_export("cfgmgr32.dll", "CM_Get_Parent"));

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_FALSE(dll->IsDeviceInstalled(&device));
    EXPECT_FALSE(dll->RefreshDevice());
    // The device-set operations do not need cfgmgr32.
    EXPECT_TRUE(dll->RemoveDevice(&device));
    EXPECT_FALSE(DevicePresent());
}

TEST_F(Frame, WithoutSetupUninstallOEMInfTheBindingHoldsAndPackagesStay)
{
    Start(MachineWithDevice().remove_export("setupapi.dll", "SetupUninstallOEMInfA"));

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->UnInstallINF("oem1.inf", 1));
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem1.inf"));
}

}  // namespace

namespace {

TEST_F(Frame, DllMainTurnsThreadCallsOffAtProcessAttachAndSucceedsForEveryReason)
{
    winsim::MachineBuilder builder = MachineWithDevice();
    builder.file("C:\\WINDOWS\\system32\\qInstallDll.dll", "image");
    Start(builder);
    HMODULE module = LoadLibraryA("qInstallDll.dll");
    ASSERT_NE(module, nullptr);
    winsim::Module* image = machine->modules().find(module);
    EXPECT_FALSE(image->thread_calls) << "the load's process attach";

    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllMain")));
    ASSERT_NE(entry, nullptr);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH}) {
        image->thread_calls = true;
        EXPECT_TRUE(entry(module, reason, nullptr)) << reason;
        EXPECT_EQ(image->thread_calls, reason != DLL_PROCESS_ATTACH) << reason;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Frame, SystemLibrariesPlantedInTheProgramsFolderAreNotTaken)
{
    const std::string folder = "C:\\Program Files\\Tavikon\\";
    winsim::MachineBuilder builder = MachineWithDevice();
    builder.program(folder + "qInst_Tools.exe");
    for (const char* name : {"Setupapi.dll", "newdev.dll", "cfgmgr32.dll", "PsApi.dll"})
        builder.file(folder + name, "planted");
    Start(builder);
    auto modules = std::make_unique<MyStrings>();

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->IsDeviceInstalled(&device)) << "cfgmgr32 is bound";
    EXPECT_TRUE(dll->ListProcessModules(static_cast<int>(GetCurrentProcessId()), modules.get(), 512));
    EXPECT_GT(modules->count, 0);
}

// On 64-bit Windows the 32-bit libraries come from SysWOW64, elsewhere from
// the system folder; the module list of the process shows where.
struct LibraryFolderCase {
    const char* preset;
    const char* folder;
};
void PrintTo(const LibraryFolderCase& value, std::ostream* out) { *out << value.preset; }

class LibraryFolders : public Frame, public ::testing::WithParamInterface<LibraryFolderCase> {};

TEST_P(LibraryFolders, BoundLibrariesComeFromTheFolderOfThe32BitSystemLibraries)
{
    Start(MachineWithDevice(GetParam().preset));
    ASSERT_TRUE(dll->LoadDrvMgr());
    auto modules = std::make_unique<MyStrings>();
    ASSERT_TRUE(dll->ListProcessModules(static_cast<int>(GetCurrentProcessId()), modules.get(), 512));

    std::vector<std::string> entries(modules->text, modules->text + modules->count);
    for (const char* name : {"SETUPAPI.DLL", "NEWDEV.DLL", "CFGMGR32.DLL"}) {
        const std::string wanted = std::string("MODULE NAME: ") + GetParam().folder + "\\" + name;
        bool listed = false;
        for (const std::string& entry : entries)
            listed = listed || UpperCase(entry) == wanted;
        EXPECT_TRUE(listed) << wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(Frame, LibraryFolders,
                         ::testing::Values(LibraryFolderCase{"vista64", "C:\\WINDOWS\\SYSWOW64"},
                                           LibraryFolderCase{"vista32", "C:\\WINDOWS\\SYSTEM32"}),
                         [](const auto& info) { return std::string(info.param.preset); });

// 32-bit libraries come from SysWOW64 on 64-bit XP and Vista and by name
// elsewhere, 32-bit Server 2003 (counted as 64-bit) included.
class FrameOnEdition : public Frame, public ::testing::WithParamInterface<const char*> {};

TEST_P(FrameOnEdition, BindsAndWorks)
{
    Start(MachineWithDevice(GetParam()));

    ASSERT_TRUE(dll->LoadDrvMgr());
    EXPECT_TRUE(dll->IsDeviceInstalled(&device));
}

INSTANTIATE_TEST_SUITE_P(Frame, FrameOnEdition,
                         ::testing::Values("2000", "xp32", "xp64", "2003", "vista32", "vista64", "7"),
    [](const auto& info) { return case_name(info.param); });

}  // namespace
