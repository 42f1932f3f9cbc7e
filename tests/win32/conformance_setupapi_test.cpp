// Conformance: the SetupAPI calls and DPInst answer as Windows does. Each case names where Windows'
// answer comes from: a documentation page on learn.microsoft.com, or what Windows was seen to do.
#include <gtest/gtest.h>

#include <windows.h>
#include <setupapi.h>

#include <string>

#include "device_support.h"
#include "test_support.h"

using namespace device_test;

namespace {

// The INF as a UTF-16LE file with its byte-order mark.
std::string utf16_file(const std::string& ansi) {
  std::string bytes = "\xFF\xFE";
  for (char c : ansi) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// SetupCopyOEMInfA of the package's INF: what it named, or the error.
std::string copy_oem_inf() {
  char name[MAX_PATH] = {};
  if (!SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, name, sizeof name, nullptr, nullptr))
    return "error " + std::to_string(GetLastError());
  return name;
}

TEST(ConformanceSetupApi, OemInfNamesCountFromZeroAndAPackageKeepsItsName) {
  // SetupCopyOEMInf page: the INF is copied to %windir%\Inf\OEMnnn.inf; seen: the first free number
  // from 0, and the same package again keeps its name.
  auto machine = with_package().file("C:\\Drivers\\Other\\other.inf", tuner_inf("; other\r\n")).make_current();
  EXPECT_EQ(copy_oem_inf(), "C:\\WINDOWS\\inf\\oem0.inf");
  EXPECT_EQ(copy_oem_inf(), "C:\\WINDOWS\\inf\\oem0.inf");
  char name[MAX_PATH] = {};
  ASSERT_TRUE(SetupCopyOEMInfA("C:\\Drivers\\Other\\other.inf", nullptr, SPOST_PATH, 0, name, sizeof name, nullptr,
                               nullptr));
  EXPECT_STREQ(name, "C:\\WINDOWS\\inf\\oem1.inf");
}

TEST(ConformanceSetupApi, Utf16InfIsCopiedAsItStands) {
  // INF File Encoding page (Windows drivers): an INF may be UTF-16 (little-endian with its byte-order
  // mark); Setup reads it as it reads an ANSI one.
  auto machine = with_package().file(kInf, utf16_file(tuner_inf())).make_current();
  EXPECT_EQ(copy_oem_inf(), "C:\\WINDOWS\\inf\\oem0.inf");
  EXPECT_EQ(machine->files().read("C:\\WINDOWS\\inf\\oem0.inf"), utf16_file(tuner_inf()));
}

TEST(ConformanceSetupApi, DpinstStagesAUtf16Package) {
  // Seen: DPInst stages a UTF-16 package for a device that is not there (result word 0x100: one
  // package staged).
  auto machine = with_package()
                     .elevated()
                     .file(kInf, utf16_file(tuner_inf()))
                     .file(std::string(kPackage) + "\\DPInst.exe", "MZ")
                     .make_current();
  EXPECT_EQ(run_in_package(std::string("\"") + kPackage + "\\DPInst.exe\" /S"), 0x00000100u);
  EXPECT_EQ(winsim::oem_infs(*machine), std::vector<std::string>{"oem0.inf"});
}

}  // namespace
