#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <windows.h>

#include "Ostools.h"
#include "SettingsTestMachine.h"

namespace {

const char PolicyKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

winsim::MachineBuilder Edition(std::function<void(winsim::OsDescription&)> change)
{
    winsim::OsDescription os = winsim::os_preset("xp32");
    change(os);
    return winsim::MachineBuilder(os);
}

void RemoveExports(winsim::Machine& machine, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        machine.modules().remove_export("kernel32.dll", name);
    }
}

struct OsCase {
    const char* name;
    std::function<winsim::MachineBuilder()> machine;
    int code;
    int bits;
};

const OsCase OsCases[] = {
    {"95", [] { return winsim::MachineBuilder("95"); }, 95, 32},
    {"98", [] { return winsim::MachineBuilder("98"); }, 98, 32},
    {"98 with A", [] { return winsim::MachineBuilder("98").service_pack(" A ", 0); }, 982, 32},
    {"98se", [] { return winsim::MachineBuilder("98se"); }, 982, 32},
    {"me", [] { return winsim::MachineBuilder("me"); }, 982000, 32},
    {"nt4", [] { return winsim::MachineBuilder("nt4"); }, 351, 32},
    {"nt 3.51", [] { return Edition([](auto& os) { os.major = 3; os.minor = 51; }); }, 351, 32},
    {"2000", [] { return winsim::MachineBuilder("2000"); }, 2000, 32},
    {"xp32", [] { return winsim::MachineBuilder("xp32"); }, 20005, 32},
    {"xp64", [] { return winsim::MachineBuilder("xp64"); }, 200052, 64},
    {"2003 x86", [] { return winsim::MachineBuilder("2003"); }, 200052, 64},
    {"vista32", [] { return winsim::MachineBuilder("vista32"); }, 200632, 32},
    {"vista64", [] { return winsim::MachineBuilder("vista64"); }, 200664, 64},
    {"vista64 without GetNativeSystemInfo",
     [] { return winsim::MachineBuilder("vista64").remove_export("kernel32.dll", "GetNativeSystemInfo"); }, 200632,
     32},
    {"7", [] { return winsim::MachineBuilder("7"); }, 200664, 64},
    {"7 x86", [] { return Edition([](auto& os) { os.major = 6; os.minor = 1; }); }, 200632, 32},
    {"nt 5.3", [] { return Edition([](auto& os) { os.minor = 3; }); }, 1000, 32},
    {"nt 10.0 x64", [] { return Edition([](auto& os) { os.major = 10; os.minor = 0; os.x64 = true; }); }, 200664, 64},
    {"9x 4.5",
     [] { return Edition([](auto& os) { os.platform_id = VER_PLATFORM_WIN32_WINDOWS; os.major = 4; os.minor = 5; }); },
     1000, 32},
    {"win32s", [] { return Edition([](auto& os) { os.platform_id = VER_PLATFORM_WIN32s; }); }, 1000, 32},
    {"both version queries fail",
     [] {
         return winsim::MachineBuilder("xp64").then(
             [](winsim::Machine& m) { m.faults().get_version_error = ERROR_INVALID_PARAMETER; });
     },
     1000, 32},
};

TEST(OsCode, EveryWindowsVersionHasItsCode)
{
    for (const OsCase& c : OsCases) {
        SCOPED_TRACE(c.name);
        WithFreshOsCache([&] {
            c.machine().make_current();
            int bits = 0;
            EXPECT_EQ(GetOsCodeAndBits(&bits), c.code);
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(GetOsCode(), c.code);
        });
    }
}

TEST(OsCode, ComputedOnceAndKeptUntilForgotten)
{
    WithFreshOsCache([] {
        winsim::MachineBuilder("vista64").make_current();
        int bits = 32;
        EXPECT_EQ(GetOsCodeAndBits(&bits), 200664);
        EXPECT_EQ(bits, 64);

        // Another machine changes nothing: the first answer stays.
        winsim::MachineBuilder("xp32").make_current();
        bits = 7;
        EXPECT_EQ(GetOsCodeAndBits(&bits), 200664);
        EXPECT_EQ(bits, 64);
        EXPECT_EQ(GetOsCode(), 200664);

        ResetOsCache();
        EXPECT_EQ(GetOsCodeAndBits(&bits), 20005);
        EXPECT_EQ(bits, 32);
    });
}

TEST(OsCode, FailedComputationIsKept)
{
    WithFreshOsCache([] {
        auto machine = winsim::MachineBuilder("xp32").make_current();
        machine->faults().get_version_error = ERROR_INVALID_PARAMETER;
        EXPECT_EQ(GetOsCode(), 1000);
        machine->faults().get_version_error.reset();
        EXPECT_EQ(GetOsCode(), 1000);
    });
}

TEST(MediaCenter, FollowsTheEdition)
{
    winsim::MachineBuilder("xp32").media_center(true).make_current();
    EXPECT_TRUE(IsMediaCenter());
    winsim::MachineBuilder("xp32").make_current();
    EXPECT_FALSE(IsMediaCenter());
}

struct UacCase {
    const char* name;
    std::function<winsim::MachineBuilder()> machine;
    bool enabled;
};

const UacCase UacCases[] = {
    {"vista32 on", [] { return winsim::MachineBuilder("vista32").uac(true); }, true},
    {"vista64 on", [] { return winsim::MachineBuilder("vista64").uac(true); }, true},
    {"vista32 off", [] { return winsim::MachineBuilder("vista32").uac(false); }, false},
    {"vista64 value missing",
     [] {
         return winsim::MachineBuilder("vista64").then([](winsim::Machine& m) {
             auto key = m.registry().open(PolicyKey);
             key->values.erase("EnableLUA");
         });
     },
     false},
    {"vista32 value is text", [] { return winsim::MachineBuilder("vista32").reg_sz(PolicyKey, "EnableLUA", "1"); },
     false},
    {"vista32 value is 2", [] { return winsim::MachineBuilder("vista32").reg_dword(PolicyKey, "EnableLUA", 2); },
     false},
    {"vista32 key denied", [] { return winsim::MachineBuilder("vista32").deny_key(PolicyKey); }, false},
    {"xp32 with the value", [] { return winsim::MachineBuilder("xp32").reg_dword(PolicyKey, "EnableLUA", 1); },
     false},
    {"7 on", [] { return winsim::MachineBuilder("7").uac(true); }, true},
    {"7 off", [] { return winsim::MachineBuilder("7").uac(false); }, false},
};

TEST(Uac, OnOnlyOnVistaAndLaterWithEnableLuaOne)
{
    for (const UacCase& c : UacCases) {
        SCOPED_TRACE(c.name);
        WithFreshOsCache([&] {
            c.machine().make_current();
            EXPECT_EQ(IsUacEnabled(), c.enabled);
        });
    }
}

struct RebootCase {
    const char* preset;
    bool privilegeEnabled;
};

TEST(Reboot, EnablesTheShutdownPrivilegeOnNtAndAsksForARestart)
{
    const RebootCase cases[] = {
        {"nt4", true}, {"2000", true}, {"xp32", true}, {"xp64", true},
        {"vista32", true}, {"vista64", true}, {"7", true}, {"98", false},
    };
    for (const RebootCase& c : cases) {
        SCOPED_TRACE(c.preset);
        WithFreshOsCache([&] {
            auto machine = winsim::MachineBuilder(c.preset).make_current();
            RebootComputer();
            const auto requests = machine->shutdown_requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].flags, 18u);  // EWX_REBOOT | EWX_FORCEIFHUNG
            EXPECT_EQ(requests[0].reason, 0u);
            EXPECT_EQ(requests[0].shutdown_privilege_enabled, c.privilegeEnabled);
        });
    }
}

const char LoadLine[] = "**********************************";

TEST(Wow64, DisableQueryAndRevertOnA64BitSystem)
{
    WithFreshOsCache([] {
        auto machine = winsim::MachineBuilder("vista64").make_current();
        // A revert without a disable does nothing.
        myWow64RevertWow64FsRedirection();
        EXPECT_FALSE(machine->log().contains("****myWow64RevertWow64FsRedirection****"));

        EXPECT_TRUE(myWow64DisableWow64FsRedirection());
        EXPECT_TRUE(machine->log().contains("****myWow64DisableWow64FsRedirection OK****"));
        EXPECT_TRUE(machine->log().contains(LoadLine));
        EXPECT_FALSE(myWow64DisableWow64FsRedirection());

        char folder[MAX_PATH] = "untouched";
        myGetSystemWow64DirectoryA(folder, sizeof folder);
        EXPECT_TRUE(machine->log().contains("****myGetSystemWow64DirectoryA****"));
        EXPECT_STRCASEEQ(folder, machine->folders().system_wow64.c_str());

        myWow64RevertWow64FsRedirection();
        EXPECT_TRUE(machine->log().contains("****myWow64RevertWow64FsRedirection****"));
        // After a revert the next disable works again.
        EXPECT_TRUE(myWow64DisableWow64FsRedirection());
        myWow64RevertWow64FsRedirection();
    });
}

TEST(Wow64, NothingWhereAnEntryPointIsMissing)
{
    struct Case {
        const char* preset;
        std::initializer_list<const char*> missing;
    };
    const Case cases[] = {
        {"xp32", {"GetSystemWow64DirectoryA", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}},
        {"vista64", {"Wow64RevertWow64FsRedirection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        WithFreshOsCache([&] {
            auto machine = winsim::MachineBuilder(c.preset).make_current();
            RemoveExports(*machine, c.missing);
            EXPECT_FALSE(myWow64DisableWow64FsRedirection());
            char folder[MAX_PATH] = "untouched";
            myGetSystemWow64DirectoryA(folder, sizeof folder);
            EXPECT_STREQ(folder, "untouched");
            myWow64RevertWow64FsRedirection();
            EXPECT_TRUE(machine->log().contains(LoadLine));
            EXPECT_FALSE(machine->log().contains("****myWow64DisableWow64FsRedirection OK****"));
            EXPECT_FALSE(machine->log().contains("****myGetSystemWow64DirectoryA****"));
            EXPECT_FALSE(machine->log().contains("****myWow64RevertWow64FsRedirection****"));
        });
    }
}

}  // namespace
