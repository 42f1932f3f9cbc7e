// DPInst as driver packages carry it: installing the packages of its folder, removing one with /u,
// and its packed result word. The install tool's x64 installer Inst_X64.exe: one INF for one
// hardware id, on the present device or staged.
#include <gtest/gtest.h>

#include <windows.h>
#include <processthreadsapi.h>
#include <setupapi.h>

#include <string>

#include "device_support.h"
#include "test_support.h"

using namespace device_test;

namespace {

// One run of the packaged program: the machine before it, the switches, and the state expected
// after it. driver_after and in_store_after are separate because staging puts a package in the
// store without giving any device a driver. installed_before needs plugged as well, since the
// set-up looks up the attached tuner and uses its handle.
struct DpinstCase {
  const char* label;
  const char* preset;
  const char* program;       // the file in the package folder
  bool plugged;              // the tuner is attached
  bool installed_before;     // the package was installed on the tuner before the run
  const char* arguments;
  DWORD exit_code;
  bool driver_after;         // the tuner has the package's driver afterwards
  bool in_store_after;       // the package is in the driver store afterwards
};
WIN32_CASE_PRINTER(DpinstCase)

class Dpinst : public ::testing::TestWithParam<DpinstCase> {};

TEST_P(Dpinst, ChangesTheMachineAndPacksTheResult) {
  const DpinstCase& c = GetParam();
  // The program file holds just the two bytes "MZ", so the behaviour tested comes from the
  // simulated machine and not from code in that file.
  auto builder = with_package(c.preset).elevated().file(std::string(kPackage) + "\\" + c.program, "MZ");
  if (c.plugged) builder.usb_device(tuner());
  auto machine = builder.make_current();
  if (c.installed_before) {
    ASSERT_EQ(machine->devices().install_driver_from(*machine, machine->devices().find(kTunerInstance)->handle, kInf).error,
              DWORD(ERROR_SUCCESS));
  }

  EXPECT_EQ(run_in_package("\"" + std::string(kPackage) + "\\" + c.program + "\" " + c.arguments), c.exit_code);
  // Comparing inside the expectation turns a different or absent Service value into plain false,
  // so one check covers both outcomes.
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Service") == "tunerdrv", c.driver_after);
  EXPECT_EQ(!winsim::oem_infs(*machine).empty(), c.in_store_after);
}

// The result word carries counts in its bytes: one package installed on a device gives 0x00000001,
// one merely staged gives 0x00000100. The top bit marks failure. Removing a package that is not
// installed also counts one failed package in the third byte, giving 0x80010000, while the wrong
// build for the system fails with no count, 0x80000000.
const DpinstCase kDpinstCases[] = {
    {"installs on the present device", "xp32", "DPInst.exe", true, false, "/S", 0x00000001, true, true},
    {"stages without a device", "xp32", "DPInst.exe", false, false, "/S", 0x00000100, false, true},
    {"64-bit build on 64-bit Windows", "vista64", "DPInstX64.exe", true, false, "/S /SW", 0x00000001, true, true},
    {"32-bit build on 64-bit Windows", "vista64", "DPInst.exe", true, false, "/S", 0x80000000, false, false},
    {"removes a package and its device", "xp32", "DPInst.exe", true, true, "/u \"C:\\Drivers\\Tuner\\tuner.inf\" /D",
     0x00000001, false, false},
    {"removal of a package not installed", "xp32", "DPInst.exe", true, false,
     "/u \"C:\\Drivers\\Tuner\\tuner.inf\" /D", 0x80010000, false, false},
};
// The test name is built from the label, and names within a suite must be unique, so give every
// new row its own label.
INSTANTIATE_TEST_SUITE_P(Devices, Dpinst, ::testing::ValuesIn(kDpinstCases),
                         [](const auto& info) { return case_name(info.param.label); });

struct InstX64Case {
  const char* label;
  const char* preset;
  bool plugged;
  const char* request;  // the one argument, "window|id|INF|AT_BUS"
  DWORD exit_code;
  bool driver_after;
  bool in_store_after;
};
WIN32_CASE_PRINTER(InstX64Case)

class InstX64 : public ::testing::TestWithParam<InstX64Case> {};

// The tool lies outside the package folder, so the request carries the full path of the INF. The
// quotes added around the request keep its fields together as one argument.
TEST_P(InstX64, InstallsTheInfForTheDeviceItNames) {
  const InstX64Case& c = GetParam();
  auto builder = with_package(c.preset).elevated().program_file("C:\\Tool\\AMD64\\Inst_X64.exe", {.name = "Inst_X64.exe"});
  if (c.plugged) builder.usb_device(tuner());
  auto machine = builder.make_current();

  EXPECT_EQ(run_in_package(std::string("\"C:\\Tool\\AMD64\\Inst_X64.exe\" \"") + c.request + "\""), c.exit_code);
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Service") == "tunerdrv", c.driver_after);
  EXPECT_EQ(!winsim::oem_infs(*machine).empty(), c.in_store_after);
}

// An error does not imply an untouched store. With AT_BUS and no matching device the run returns
// ERROR_NO_SUCH_DEVINST, yet the INF stays staged; NOT_AT_BUS with the same absent device returns
// 0. A missing INF, a missing fourth field or 32-bit Windows fails with nothing staged.
const InstX64Case kInstX64Cases[] = {
    {"present device", "xp64", true, "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\tuner.inf|AT_BUS", 0, true, true},
    {"device not plugged in yet", "vista64", false,
     "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\tuner.inf|NOT_AT_BUS", 0, false, true},
    {"no such device", "vista64", false, "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\tuner.inf|AT_BUS",
     DWORD(ERROR_NO_SUCH_DEVINST), false, true},
    {"no hardware id", "vista64", true, "1234|0000|C:\\Drivers\\Tuner\\tuner.inf|AT_BUS", DWORD(ERROR_NO_SUCH_DEVINST),
     false, true},
    {"missing INF", "vista64", true, "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\none.inf|AT_BUS",
     DWORD(ERROR_FILE_NOT_FOUND), false, false},
    {"three fields", "vista64", true, "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\tuner.inf",
     DWORD(ERROR_INVALID_PARAMETER), false, false},
    {"32-bit Windows", "xp32", true, "1234|USB\\VID_1234&PID_5678|C:\\Drivers\\Tuner\\tuner.inf|AT_BUS",
     DWORD(ERROR_BAD_EXE_FORMAT), false, false},
};
INSTANTIATE_TEST_SUITE_P(Devices, InstX64, ::testing::ValuesIn(kInstX64Cases),
                         [](const auto& info) { return case_name(info.param.label); });

// Each pass installs on a fresh machine and then removes, once without /d and once with it. The
// device's Enum key goes in both passes; the driver file goes only in the second.
TEST(DpinstRemoval, DeletesTheDriverFilesOnlyWithD) {
  for (const bool delete_binaries : {false, true}) {
    auto machine = with_package()
                       .elevated()
                       .file(std::string(kPackage) + "\\DPInst.exe", "MZ")
                       .usb_device(tuner())
                       .make_current();
    ASSERT_EQ(run_in_package(std::string("\"C:\\Drivers\\Tuner\\DPInst.exe\" /S")), 0x00000001u);
    // Proves the file was there before removal; otherwise its absence after /d would show nothing.
    EXPECT_TRUE(machine->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"));
    const std::string command = std::string("\"C:\\Drivers\\Tuner\\DPInst.exe\" /u \"") + kInf + "\"" +
                                (delete_binaries ? " /d" : "");
    ASSERT_EQ(run_in_package(command), 0x00000001u);
    EXPECT_EQ(machine->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"), !delete_binaries);
    EXPECT_FALSE(machine->registry().open(kEnum + kTunerInstance));
  }
}

}  // namespace
