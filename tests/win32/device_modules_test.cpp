// The device DLLs: their exports per edition and test trimming, and the 32-bit copies that a
// 64-bit Windows keeps in SysWOW64.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

struct ModuleExports {
  const char* module;
  std::vector<const char*> names;
};

const ModuleExports kDeviceModules[] = {
    {"Setupapi",
     {"SetupDiGetDeviceInstanceIdA", "SetupDiGetClassDevsA", "SetupDiDestroyDeviceInfoList", "SetupDiEnumDeviceInfo",
      "SetupDiGetDeviceRegistryPropertyA", "SetupDiCallClassInstaller", "SetupDiRemoveDevice", "SetupCopyOEMInfA",
      "SetupUninstallOEMInfA", "SetupDiDeleteDeviceInterfaceRegKey", "SetupDiDeleteDevRegKey"}},
    {"newdev", {"UpdateDriverForPlugAndPlayDevicesA"}},
    {"cfgmgr32",
     {"CM_Get_Parent", "CM_Locate_DevNodeA", "CM_Get_Sibling", "CM_Get_Child", "CM_Delete_DevNode_Key",
      "CM_Reenumerate_DevNode", "CM_Get_DevNode_Registry_PropertyA", "CM_Disable_DevNode", "CM_Remove_SubTree"}},
};

TEST(DeviceModules, ExportWhatTheDeviceCodeBinds) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  for (const ModuleExports& module : kDeviceModules) {
    HMODULE handle = LoadLibraryA(module.module);
    ASSERT_NE(handle, nullptr) << module.module;
    for (const char* name : module.names) EXPECT_NE(GetProcAddress(handle, name), nullptr) << name;
    EXPECT_TRUE(FreeLibrary(handle));
  }
}

struct UninstallExportCase {
  const char* label;
  const char* preset;
  bool trimmed;
  bool present;
};
WIN32_CASE_PRINTER(UninstallExportCase)

class UninstallExport : public ::testing::TestWithParam<UninstallExportCase> {};

TEST_P(UninstallExport, ComesWithXpAndCanBeTrimmed) {
  const UninstallExportCase& c = GetParam();
  winsim::MachineBuilder builder(c.preset);
  if (c.trimmed) builder.remove_export("setupapi.dll", "SetupUninstallOEMInfA");
  auto machine = builder.make_current();
  HMODULE setupapi = LoadLibraryA("setupapi.dll");
  ASSERT_NE(setupapi, nullptr);
  EXPECT_EQ(GetProcAddress(setupapi, "SetupUninstallOEMInfA") != nullptr, c.present);
  EXPECT_NE(GetProcAddress(setupapi, "SetupCopyOEMInfA"), nullptr);
}

const UninstallExportCase kUninstallExportCases[] = {
    {"Windows 2000", "2000", false, false},
    {"Windows XP", "xp32", false, true},
    {"Windows XP trimmed", "xp32", true, false},
    {"Vista 64-bit", "vista64", false, true},
};
INSTANTIATE_TEST_SUITE_P(Devices, UninstallExport, ::testing::ValuesIn(kUninstallExportCases),
                         [](const auto& info) { return case_name(info.param.label); });

struct FullPathCase {
  const char* label;
  const char* preset;
  const char* folder;
  bool found;
};
WIN32_CASE_PRINTER(FullPathCase)

class FullPathLoad : public ::testing::TestWithParam<FullPathCase> {};

TEST_P(FullPathLoad, FindsTheSystemDllsWhereWindowsKeepsThem) {
  const FullPathCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.preset).make_current();
  for (const char* name : {"Advapi32.dll", "Setupapi.dll", "newdev.dll", "cfgmgr32.dll"}) {
    HMODULE module = LoadLibraryA((std::string(c.folder) + "\\" + name).c_str());
    EXPECT_EQ(module != nullptr, c.found) << name;
    if (!c.found) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    }
  }
  if (c.found) {
    HMODULE setupapi = LoadLibraryA((std::string(c.folder) + "\\Setupapi.dll").c_str());
    EXPECT_EQ(setupapi, LoadLibraryA("Setupapi"));
    EXPECT_NE(GetProcAddress(setupapi, "SetupDiGetClassDevsA"), nullptr);
  }
}

const FullPathCase kFullPathCases[] = {
    {"Vista 64-bit SysWOW64", "vista64", "C:\\Windows\\SysWOW64", true},
    {"XP 64-bit SysWOW64", "xp64", "C:\\WINDOWS\\SysWOW64", true},
    {"Vista 32-bit has no SysWOW64", "vista32", "C:\\Windows\\SysWOW64", false},
    {"Vista 32-bit system32", "vista32", "C:\\Windows\\System32", true},
};
INSTANTIATE_TEST_SUITE_P(Devices, FullPathLoad, ::testing::ValuesIn(kFullPathCases),
                         [](const auto& info) { return case_name(info.param.label); });

}  // namespace
