// Installing drivers from INF files: UpdateDriverForPlugAndPlayDevicesA and its registry, file and
// driver-store effects; SetupCopyOEMInfA and SetupUninstallOEMInfA.
#include <gtest/gtest.h>

#include <windows.h>
#include <newdev.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "../support/sandbox.h"
#include "device_support.h"
#include "test_support.h"

using namespace device_test;

namespace {

// Follows the links an installation leaves: the device's Enum key names its class key and its
// service, the service's Enum subkey points back to the device, and the interface key names the
// device instance.
TEST(DriverInstall, UpdateCreatesEnumClassServiceAndInterfaceEntries) {
  auto machine = with_package().usb_device(tuner()).make_current();
  // Starts as TRUE so that the later check proves the call itself wrote FALSE.
  BOOL reboot = TRUE;
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, &reboot))
      << GetLastError();
  EXPECT_FALSE(reboot);

  const std::string enum_key = kEnum + kTunerInstance;
  const std::string driver = reg_string(*machine, enum_key, "Driver");
  EXPECT_EQ(driver, std::string(kMediaClass) + "\\0000");
  EXPECT_EQ(reg_string(*machine, enum_key, "Service"), "tunerdrv");
  EXPECT_EQ(reg_string(*machine, enum_key, "ClassGUID"), kMediaClass);
  EXPECT_EQ(reg_string(*machine, enum_key, "DeviceDesc"), "Test DVB-T Tuner");

  // The Driver value is a path relative to the class root, the class GUID followed by \0000 for
  // the first device of the class, so appending it gives the driver's own key.
  const std::string driver_key = kClass + driver;
  // The string comparison is case-sensitive, so the lower-case form of the id is part of what is
  // expected.
  EXPECT_EQ(reg_string(*machine, driver_key, "MatchingDeviceId"), "usb\\vid_1234&pid_5678");
  EXPECT_EQ(reg_string(*machine, driver_key, "InfPath"), "oem0.inf");
  // The section is recorded in two parts: "Tuner" and the extension ".NT" together name
  // [Tuner.NT].
  EXPECT_EQ(reg_string(*machine, driver_key, "InfSection"), "Tuner");
  EXPECT_EQ(reg_string(*machine, driver_key, "InfSectionExt"), ".NT");
  EXPECT_EQ(reg_string(*machine, driver_key, "NTMPDriver"), "tunerdrv.sys");
  EXPECT_EQ(reg_string(*machine, driver_key, "ProviderName"), "Test Vendor");
  EXPECT_EQ(reg_string(*machine, kClass + kMediaClass, "Class"), "Media");

  const std::string service = kServices + "tunerdrv";
  EXPECT_EQ(reg_string(*machine, service, "ImagePath"), "system32\\DRIVERS\\tunerdrv.sys");
  // A start type of 3 means the service starts on demand. The value is compared as its stored
  // DWORD bytes.
  EXPECT_EQ(machine->registry().value(service, "Start")->data, winsim::reg_dword_bytes(3));
  EXPECT_EQ(reg_string(*machine, service + "\\Enum", "0"), kTunerInstance);

  // The key name is the interface path \\?\USB#... with its leading backslashes also written as #,
  // which gives ##?#USB#... and ends with the interface GUID.
  const std::string interface_key =
      kDeviceClasses + kTunerInterface + "\\##?#USB#VID_1234&PID_5678#SN0001#" + kTunerInterface;
  EXPECT_EQ(reg_string(*machine, interface_key, "DeviceInstance"), kTunerInstance);

  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"), "driver v1");
  // The stored INF must equal the package's text exactly; only its name changes to oem0.inf.
  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\inf\\oem0.inf"), tuner_inf());
  EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\inf\\oem0.pnf"));
}

// The rows share a baseline that would install: xp32, the tuner attached, its own id and INF, the
// force flag, and an administrator. Each row departs from it in one respect, so the error can be
// traced to that one cause.
struct UpdateErrorCase {
  const char* label;
  const char* preset;
  bool plugged;
  const char* hardware_id;
  const char* inf;
  DWORD flags;
  bool administrator;
  DWORD error;
};
WIN32_CASE_PRINTER(UpdateErrorCase)

class UpdateErrors : public ::testing::TestWithParam<UpdateErrorCase> {};

TEST_P(UpdateErrors, FailWithTheDocumentedError) {
  const UpdateErrorCase& c = GetParam();
  auto builder = with_package(c.preset).user("Operator", c.administrator);
  // This INF exists on every machine of the suite but lists another device, so the row that uses
  // it gets past the file lookup and fails at matching, with ERROR_NO_MORE_ITEMS.
  builder.file("C:\\Drivers\\Other\\other.inf", tuner_inf("%Tuner.Desc%=Tuner,USB\\VID_9999&PID_0001\r\n"));
  if (c.plugged) builder.usb_device(tuner());
  auto machine = builder.make_current();
  BOOL reboot = FALSE;
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, c.hardware_id, c.inf, c.flags, &reboot));
  // Read straight after the failing call, before other calls can replace the thread's last error.
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"));
}

// Flag 0x10 lies outside the INSTALLFLAG_ bits 1, 2 and 4. The vista64 row is refused with
// ERROR_IN_WOW64 although its device and INF are the ones that work on xp32.
const UpdateErrorCase kUpdateErrors[] = {
    {"no present device", "xp32", false, kTunerId, kInf, INSTALLFLAG_FORCE, true, DWORD(ERROR_NO_SUCH_DEVINST)},
    {"missing INF", "xp32", true, kTunerId, "C:\\Drivers\\none.inf", INSTALLFLAG_FORCE, true, ERROR_FILE_NOT_FOUND},
    {"32-bit caller on 64-bit Windows", "vista64", true, kTunerId, kInf, INSTALLFLAG_FORCE, true,
     DWORD(ERROR_IN_WOW64)},
    {"unknown flag", "xp32", true, kTunerId, kInf, 0x10, true, ERROR_INVALID_FLAGS},
    {"not an administrator", "xp32", true, kTunerId, kInf, INSTALLFLAG_FORCE, false, ERROR_ACCESS_DENIED},
    {"INF without the id", "xp32", true, kTunerId, "C:\\Drivers\\Other\\other.inf", INSTALLFLAG_FORCE, true,
     ERROR_NO_MORE_ITEMS},
};
INSTANTIATE_TEST_SUITE_P(Devices, UpdateErrors, ::testing::ValuesIn(kUpdateErrors),
                         [](const auto& info) { return case_name(info.param.label); });

// A service binary's path is stored normalised: climbing folders never reaches ImagePath, and a path
// off the drive sets none.
TEST(DriverInstall, TheServiceBinaryIsStoredNormalised) {
  const struct {
    const char* binary;
    const char* image_path;  // nullptr: none set
  } cases[] = {
      {"%12%\\tunerdrv.sys", "system32\\DRIVERS\\tunerdrv.sys"},
      {"%12%\\..\\drivers\\.\\tunerdrv.sys", "system32\\DRIVERS\\tunerdrv.sys"},
      {"%12%\\..\\..\\..\\..\\evil.sys", "C:\\evil.sys"},
      {"D:\\evil.sys", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary);
    std::string inf = tuner_inf();
    const std::string standard = "ServiceBinary=%12%\\tunerdrv.sys";
    // The standard line must occur in tuner_inf(): if it did not, find would return npos and
    // replace would throw.
    inf.replace(inf.find(standard), standard.size(), std::string("ServiceBinary=") + c.binary);
    auto machine = with_package().file(kInf, inf).usb_device(tuner()).make_current();
    // Installation succeeds even for the refused D: path; what that row loses is the ImagePath
    // value, and the log records the refusal.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr))
        << GetLastError();
    // Fetched as a pointer so that an absent value can be told from one with unexpected text.
    const winsim::RegValue* image = machine->registry().value(kServices + "tunerdrv", "ImagePath");
    if (c.image_path) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(reg_string(*machine, kServices + "tunerdrv", "ImagePath"), c.image_path);
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_TRUE(machine->log().contains("refused ServiceBinary 'D:\\evil.sys'"));
    }
  }
  // Leaves no machine current once those made inside the loop have gone out of scope.
  winsim::set_current_machine(nullptr);
}

// With flags 0 the first call succeeds because the device has no driver yet. The second finds
// nothing better than what is installed and fails with ERROR_NO_MORE_ITEMS, while force installs
// it again. The store still holds one entry, because an identical INF keeps its name.
TEST(DriverInstall, SameDriverAgainNeedsTheForceFlag) {
  auto machine = with_package().usb_device(tuner()).make_current();
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, 0, nullptr));
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(winsim::oem_infs(*machine), std::vector<std::string>{"oem0.inf"});
}

// The first install has no earlier file to replace, so it asks for no restart. The second replaces
// the file of a driver already running: the new content is in place at once, but reboot reports
// that a restart is needed.
TEST(DriverInstall, ReplacingARunningDriversFileAsksForARestart) {
  auto machine = with_package().usb_device(tuner()).make_current();
  BOOL reboot = FALSE;
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, &reboot));
  EXPECT_FALSE(reboot);
  machine->files().write(std::string(kPackage) + "\\tunerdrv.sys", "driver v2");
  // The added comment line makes the INF differ from the copy stored by the first install, as a
  // new package version would.
  machine->files().write(kInf, tuner_inf() + "; v2\r\n");
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, &reboot));
  EXPECT_TRUE(reboot);
  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"), "driver v2");
}

TEST(DriverInstall, ReplacingARunningDriversCoInstallerAsksForARestart) {
  // The chain runs from [Tuner.NT.CoInstallers] through its CopyFiles entry to [Tuner.CoFiles],
  // which names the DLL. With no destination of its own, that section follows the INF's default
  // folder, so the DLL lands beside the driver in system32\drivers.
  const std::string co_installer = "\r\n[Tuner.NT.CoInstallers]\r\nCopyFiles=Tuner.CoFiles\r\n[Tuner.CoFiles]\r\ntunerco.dll\r\n";
  auto machine = with_package()
                     .file(kInf, tuner_inf() + co_installer)
                     .file(std::string(kPackage) + "\\tunerco.dll", "co-installer v1")
                     .usb_device(tuner())
                     .make_current();
  BOOL reboot = TRUE;
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, &reboot));
  EXPECT_FALSE(reboot);
  // Only the DLL changes here, neither the INF nor tunerdrv.sys, so the restart request can come
  // from the co-installer alone.
  machine->files().write(std::string(kPackage) + "\\tunerco.dll", "co-installer v2");
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, &reboot));
  EXPECT_TRUE(reboot);
  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\system32\\drivers\\tunerco.dll"), "co-installer v2");
}

// Staging stores the INF but copies no driver file to system32\drivers. Plugging in the tuner then
// completes the installation from the store, with no further install call.
TEST(DriverInstall, AStagedPackageServesTheDeviceWhenItIsPluggedIn) {
  auto machine = with_package().make_current();
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"));

  machine->devices().plug_usb(*machine, tuner());
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Service"), "tunerdrv");
  EXPECT_EQ(reg_string(*machine, kClass + kMediaClass + "\\0000", "InfPath"), "oem0.inf");
  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"), "driver v1");
}

TEST(DriverInstall, SixtyFourBitWindowsTakesTheAmd64Models) {
  // The manufacturer line lists no platform, so [Models] is the only models section and has no
  // amd64 counterpart. The empty [Tuner] section is enough for success on xp32, as nothing has to
  // be copied.
  const std::string x86_only =
      "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\nClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
      "[Manufacturer]\r\nVendor=Models\r\n[Models]\r\nTuner=Tuner,USB\\VID_1234&PID_5678\r\n[Tuner]\r\n";
  for (const char* preset : {"xp32", "vista64"}) {
    auto machine = winsim::MachineBuilder(preset).file("C:\\Drivers\\x86.inf", x86_only).make_current();
    const DEVINST device = machine->devices().plug_usb(*machine, tuner());
    // Calls the device tree directly: on vista64 UpdateDriverForPlugAndPlayDevicesA would stop at
    // ERROR_IN_WOW64 before any models section was considered.
    const winsim::DriverInstallResult result =
        machine->devices().install_driver_from(*machine, device, "C:\\Drivers\\x86.inf");
    EXPECT_EQ(result.error, std::string(preset) == "xp32" ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_NO_MORE_ITEMS)) << preset;
  }
}

// From C:\Drivers\Tuner the name ..\..\boot.ini leads to C:\boot.ini. That file exists, so
// ERROR_FILE_NOT_FOUND here results from refusing the name and not from a missing source. The
// device keeps no Driver value, so the failed install leaves it unbound.
TEST(DriverInstall, FileNamesLeavingThePackageAreRefused) {
  auto machine = winsim::MachineBuilder("xp32")
                     .file(kInf, tuner_inf("%Tuner.Desc%=Tuner,USB\\VID_1234&PID_5678\r\n", "..\\..\\boot.ini\r\n"))
                     .file("C:\\boot.ini", "secret")
                     .usb_device(tuner())
                     .make_current();
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(machine->log().contains("refused file name"));
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Driver"), "<missing>");
}

TEST(DriverInstall, DestinationFoldersLeavingTheirFolderAreRefused) {
  // Counted from C:\WINDOWS\system32\drivers, three steps up reach the drive root, a fourth the
  // machine's folder and a fifth the sandbox itself. The third entry needs six because it first
  // goes down into sub. "a/b" climbs nowhere but is refused too, as is an absolute path.
  for (const char* subfolder : {"..\\..\\..\\..\\..\\escaped", "../../../../../escaped",
                                "sub\\..\\..\\..\\..\\..\\..\\escaped", "C:\\escaped", "a/b"}) {
    SCOPED_TRACE(subfolder);
    // A new sandbox for each pass keeps a file left by one subfolder from being blamed on the
    // next.
    Sandbox sandbox;
    std::string inf = tuner_inf();
    // 19 is the length of "DefaultDestDir=12\r\n". The default line is put back and followed by a
    // destination for Tuner.Files alone, again folder 12 but with the subfolder under test.
    inf.replace(inf.find("DefaultDestDir=12\r\n"), 19, "DefaultDestDir=12\r\nTuner.Files=12," + std::string(subfolder) + "\r\n");
    auto machine = with_package().at(sandbox.path() / "machine").file(kInf, inf).usb_device(tuner()).make_current();

    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
    EXPECT_TRUE(machine->log().contains("INF: refused destination folder '" + std::string(subfolder) + "'"));
    EXPECT_FALSE(machine->files().exists("C:\\escaped"));
    EXPECT_FALSE(machine->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"));
    // Looks at the host's disk as well, because a file that escaped drive_c would not show up
    // under any simulated path. Only the machine folder's own files may lie outside it.
    EXPECT_EQ(sandbox.EntriesOutside(sandbox.path() / "machine" / "drive_c",
                                     MachineFolderFiles("machine")),
              std::vector<std::string>{});
  }
}

// Names depend on content: the same INF keeps oem0.inf however often it is copied, and a different
// one takes the next number.
TEST(OemInf, TheSamePackageKeepsItsNameAndAnotherGetsTheNext) {
  auto machine = with_package().file("C:\\Drivers\\Other\\other.inf", tuner_inf("; other\r\n")).make_current();
  char name[MAX_PATH];
  DWORD needed = 0;
  PSTR component = nullptr;
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, name, sizeof name, &needed, &component));
  EXPECT_STREQ(name, "C:\\WINDOWS\\inf\\oem0.inf");
  // The needed size includes the terminating null: the path has 23 characters, so 24 is reported.
  EXPECT_EQ(needed, std::string(name).size() + 1);
  EXPECT_STREQ(component, "oem0.inf");

  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, name, sizeof name, nullptr, nullptr));
  EXPECT_STREQ(name, "C:\\WINDOWS\\inf\\oem0.inf");
  // SP_COPY_NOOVERWRITE turns the repeat into ERROR_FILE_EXISTS, but the existing name is still
  // written to the buffer, so a caller can learn it from the failure.
  EXPECT_FALSE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, name, sizeof name, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_STREQ(name, "C:\\WINDOWS\\inf\\oem0.inf");

  // Ten characters cannot hold the 24 needed, so the call fails, yet the package has been stored
  // by then: the list below contains oem1.inf. A failure with ERROR_INSUFFICIENT_BUFFER therefore
  // does not mean that nothing was copied.
  EXPECT_FALSE(SetupCopyOEMInfA("C:\\Drivers\\Other\\other.inf", nullptr, SPOST_PATH, 0, name, 10, &needed, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, sizeof "C:\\WINDOWS\\inf\\oem1.inf");
  EXPECT_EQ(winsim::oem_infs(*machine), (std::vector<std::string>{"oem0.inf", "oem1.inf"}));
}

// installed_on_device decides how oem0.inf gets into the store: by an install that leaves the
// tuner using it, or by staging alone, which leaves it unused.
struct UninstallCase {
  const char* label;
  const char* name;
  DWORD flags;
  bool installed_on_device;
  DWORD error;  // ERROR_SUCCESS: the INF and its PNF are gone
};
WIN32_CASE_PRINTER(UninstallCase)

class OemUninstall : public ::testing::TestWithParam<UninstallCase> {};

TEST_P(OemUninstall, RemovesOnlyWhatItMay) {
  const UninstallCase& c = GetParam();
  auto builder = with_package();
  if (c.installed_on_device) builder.usb_device(tuner());
  auto machine = builder.make_current();
  if (c.installed_on_device)
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
  else
    ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));

  const BOOL done = SetupUninstallOEMInfA(c.name, c.flags, nullptr);
  EXPECT_EQ(done != FALSE, c.error == ERROR_SUCCESS);
  if (!done) {
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Checked against oem0.inf whatever name was passed, so a refused call for another name must
  // leave the real package alone. The INF and its PNF stay or go together.
  EXPECT_EQ(machine->files().exists("C:\\WINDOWS\\inf\\oem0.inf"), c.error != ERROR_SUCCESS);
  EXPECT_EQ(machine->files().exists("C:\\WINDOWS\\inf\\oem0.pnf"), c.error != ERROR_SUCCESS);
}

// SUOI_FORCEDELETE overrides only the in-use check: names that are not OEM INFs, do not exist or
// contain a path still fail with it set. Names match without regard to case. Flag 2 is unknown,
// since SUOI_FORCEDELETE is 1.
const UninstallCase kUninstallCases[] = {
    {"unused package", "oem0.inf", 0, false, ERROR_SUCCESS},
    {"package in use", "oem0.inf", 0, true, DWORD(ERROR_INF_IN_USE_BY_DEVICES)},
    {"package in use, forced", "oem0.inf", SUOI_FORCEDELETE, true, ERROR_SUCCESS},
    {"name in another case", "OEM0.INF", 0, false, ERROR_SUCCESS},
    {"not an OEM INF", "machine.inf", SUOI_FORCEDELETE, false, DWORD(ERROR_NOT_AN_INSTALLED_OEM_INF)},
    {"missing OEM INF", "oem7.inf", SUOI_FORCEDELETE, false, ERROR_FILE_NOT_FOUND},
    {"a path instead of a name", "C:\\Drivers\\Tuner\\tuner.inf", SUOI_FORCEDELETE, false, ERROR_INVALID_PARAMETER},
    {"unknown flag", "oem0.inf", 2, false, ERROR_INVALID_FLAGS},
};
INSTANTIATE_TEST_SUITE_P(Devices, OemUninstall, ::testing::ValuesIn(kUninstallCases),
                         [](const auto& info) { return case_name(info.param.label); });

}  // namespace
