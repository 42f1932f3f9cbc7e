// Which module entries and processes the module-user killer takes.
#include <gtest/gtest.h>

#include <windows.h>

#include "ModuleUsers.h"

namespace {

const ModuleUserRule Rule = {{"CXTVRATE.DLL", "colorcvt.ax", "NTRBDA2"}, "%s", true};

TEST(ModuleUsersTest, AnEntryCountsByItsExactFileNameInAnyCase)
{
    struct Case {
        const char* entry;
        bool hit;
    };
    const Case cases[] = {
        {"cxtvrate.dll", true},
        {"MODULE NAME: C:\\WINDOWS\\system32\\CxTVRate.dll", true},  // listing with full paths
        {"COLORCVT.AX", true},
        {"MyCxTVRate.dll", false},
        {"C:\\TV\\cxtvrate.dll.bak", false},
        {"MODULE NAME: C:\\CxTVRate.dll\\other.dll", false},
        {"ntrbda2.sys", true},  // a name without extension takes any
        {"NTRBDA2", true},
        {"NtrBda2Proxy.dll", false},
        {"ntrbda2.sys.old", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsModuleOf(Rule, c.entry), c.hit) << c.entry;
    }
}

TEST(ModuleUsersTest, TheSystemsProcessesAndTheOwnAreProtected)
{
    struct Case {
        DWORD id;
        const char* exeFile;
        bool protectedProcess;
    };
    const Case cases[] = {
        {4, "System", true},
        {600, "csrss.exe", true},
        {612, "C:\\WINDOWS\\system32\\LSASS.EXE", true},
        {620, "wininit.exe", true},
        {624, "Winlogon.exe", true},
        {668, "services.exe", true},
        {380, "smss.exe", true},
        {0, "[System Process]", true},
        {GetCurrentProcessId(), "qInst_Tools.exe", true},
        {1240, "explorer.exe", false},
        {4100, "mycsrss.exe", false},
        {4104, "csrss.exe.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProtectedProcess(c.id, c.exeFile), c.protectedProcess) << c.exeFile;
    }
}

}  // namespace
