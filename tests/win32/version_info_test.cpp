// File version information (version.dll) of the files on the machine: the driver module's version
// resource as tools read it, from the host module the module table maps the installed driver file
// to or from a file holding the module itself, and files without one.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winsim/builder.h"

namespace {

const char kDriver[] = "C:\\WINDOWS\\system32\\drivers\\ntrbda2.sys";  // mapped to the built module
const char kCopy[] = "C:\\Drivers\\ntrbda2.sys";                         // holds the module's bytes

std::string BuiltDriver() {
  std::ifstream in(NTRBDA2_MODULE, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string driver = BuiltDriver();
    ASSERT_GT(driver.size(), 1000u);
    machine_ = winsim::MachineBuilder("xp32")
                   .file(kDriver, "installed driver")
                   .file(kCopy, driver)
                   .file("C:\\WINDOWS\\system32\\drivers\\cut.sys", driver.substr(0, driver.size() / 2))
                   .file("C:\\WINDOWS\\system32\\drivers\\plain.sys", "not a module")
                   .make_current();
  }

  std::vector<char> Block(const char* file) {
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(file, 0, size, block.data())) return {};
    return block;
  }

  std::shared_ptr<winsim::Machine> machine_;
};

class DriverFile : public VersionInfo, public ::testing::WithParamInterface<const char*> {};

TEST_P(DriverFile, CarriesItsVersionAndStrings) {
  std::vector<char> block = Block(GetParam());
  ASSERT_FALSE(block.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, DWORD(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 22u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 22u);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DRV));
  EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT));

  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                             &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(*translation, 0x04B00409u);

  const std::pair<const char*, const char*> strings[] = {
      {"FileDescription", "DVB-T USB2.0 adapter BDA driver"},
      {"ProductName", "NTR5146 DVB-T USB2.0 adapter BDA driver"},
      {"Comments", "BDA driver for Nembra NTR5146 DVB-T USB2.0 adapter"},
      {"CompanyName", "Nembra"},
      {"InternalName", "ntrbda2"},
      {"OriginalFilename", "ntrbda2.sys"},
      {"FileVersion", "1.0.0.22"},
      {"ProductVersion", "1.0.0.22"},
      {"productversion", "1.0.0.22"},  // keys in any case
  };
  for (const auto& [key, value] : strings) {
    SCOPED_TRACE(key);
    char* text = nullptr;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + key;
    ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_STREQ(text, value);
    EXPECT_EQ(length, std::string(value).size() + 1);
  }
  LPVOID none = nullptr;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\LegalCopyright", &none, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\04070000\\ProductName", &none, &length));
}

INSTANTIATE_TEST_SUITE_P(VersionInfo, DriverFile, ::testing::Values(kDriver, kCopy),
    [](const auto& info) { return std::string(info.param == kDriver ? "Installed" : "Copy"); });

TEST_F(VersionInfo, FilesWithoutAVersionSayWhy) {
  const std::pair<const char*, DWORD> cases[] = {
      {"C:\\WINDOWS\\system32\\drivers\\missing.sys", DWORD(ERROR_FILE_NOT_FOUND)},
      {"C:\\WINDOWS\\system32\\drivers\\plain.sys", DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND)},
      {"C:\\WINDOWS\\system32\\drivers\\cut.sys", DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND)},
  };
  for (const auto& [file, error] : cases) {
    SCOPED_TRACE(file);
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(file, &handle), 0u);
    EXPECT_EQ(GetLastError(), error);
  }
  const DWORD size = GetFileVersionInfoSizeA(kDriver, nullptr);
  std::vector<char> small(size - 1);
  EXPECT_FALSE(GetFileVersionInfoA(kDriver, 0, DWORD(small.size()), small.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

// A block whose root is an empty text that ends the block: the text is empty and stays inside the
// information block, which is the block and as much room again.
TEST(VersionBlock, EmptyTextAtTheEndStaysInside) {
  // Length 12, value length 0, text, key "A", padding to the value at offset 12.
  const std::vector<char> block_bytes = {12, 0, 0, 0, 1, 0, 'A', 0, 0, 0, 0, 0};
  std::vector<char> block(block_bytes);
  block.resize(2 * block_bytes.size());
  char* text = nullptr;
  UINT length = 99;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_EQ(length, 1u);
  ASSERT_GE(text, block.data());
  ASSERT_LT(text, block.data() + block.size());
  EXPECT_STREQ(text, "");
}

// Programs bind the functions from version.dll at run time.
TEST_F(VersionInfo, VersionDllExportsTheFunctions) {
  HMODULE version = LoadLibraryA("version.dll");
  ASSERT_NE(version, nullptr);
  for (const char* name : {"GetFileVersionInfoSizeA", "GetFileVersionInfoA", "VerQueryValueA"})
    EXPECT_NE(GetProcAddress(version, name), nullptr) << name;
  FreeLibrary(version);
}

}  // namespace
