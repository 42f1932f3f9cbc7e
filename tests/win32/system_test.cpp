// Version records per edition, native system information, metrics, locale, modules and their
// export tables, FormatMessageA and the debugger log.
#include <gtest/gtest.h>

#include <windows.h>
#include <setupapi.h>
#include <windows_errors/error_text.h>

#include <cstring>
#include <string>
#include <string_view>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

struct VersionCase {
  const char* label;
  DWORD platform;
  DWORD major, minor, build_field;
  const char* csd;
  bool ex_record;
  WORD architecture;
};
WIN32_CASE_PRINTER(VersionCase)

class Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Versions, RecordsFollowTheEdition) {
  const VersionCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.label).make_current();
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  EXPECT_EQ(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)) != FALSE, c.ex_record);
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, c.platform);
  EXPECT_EQ(info.dwMajorVersion, c.major);
  EXPECT_EQ(info.dwMinorVersion, c.minor);
  EXPECT_EQ(info.dwBuildNumber, c.build_field);
  EXPECT_STREQ(info.szCSDVersion, c.csd);
  if (c.ex_record) {
    EXPECT_EQ(ex.dwMajorVersion, c.major);
    EXPECT_STREQ(ex.szCSDVersion, c.csd);
  }

  SYSTEM_INFO system;
  auto native = entry_point<void (*)(LPSYSTEM_INFO)>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"));
  if (c.architecture == PROCESSOR_ARCHITECTURE_UNKNOWN) {
    EXPECT_EQ(native, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  } else {
    ASSERT_NE(native, nullptr);
    native(&system);
    EXPECT_EQ(system.wProcessorArchitecture, c.architecture);
  }
}

constexpr WORD kNone = PROCESSOR_ARCHITECTURE_UNKNOWN;
constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;

INSTANTIATE_TEST_SUITE_P(
    Editions, Versions,
    ::testing::Values(VersionCase{"95", 1, 4, 0, 0x040003B6, "", false, kNone},
                      VersionCase{"98", 1, 4, 10, 0x040A07CE, "", false, kNone},
                      VersionCase{"98se", 1, 4, 10, 0x040A08AE, " A ", false, kNone},
                      VersionCase{"me", 1, 4, 90, 0x045A0BB8, " ", false, kNone},
                      VersionCase{"nt4", 2, 4, 0, 1381, "Service Pack 5", false, kNone},
                      VersionCase{"2000", 2, 5, 0, 2195, "Service Pack 4", true, kNone},
                      VersionCase{"xp32", 2, 5, 1, 2600, "Service Pack 3", true, kX86},
                      VersionCase{"xp64", 2, 5, 2, 3790, "Service Pack 2", true, kX64},
                      VersionCase{"2003", 2, 5, 2, 3790, "Service Pack 2", true, kX86},
                      VersionCase{"vista32", 2, 6, 0, 6002, "Service Pack 2", true, kX86},
                      VersionCase{"vista64", 2, 6, 0, 6002, "Service Pack 2", true, kX64},
                      VersionCase{"7", 2, 6, 1, 7601, "Service Pack 1", true, kX64}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Version, WrongSizeAndInjectedFailureGiveErrors) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  machine->faults().get_version_error = ERROR_ACCESS_DENIED;
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(System, MediaCenterAndLocaleComeFromTheMachine) {
  auto plain = winsim::MachineBuilder("xp32").make_current();
  EXPECT_EQ(GetSystemMetrics(SM_MEDIACENTER), 0);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  auto media = winsim::MachineBuilder("xp32").media_center().locale(0x0804, 0x0404).make_current();
  EXPECT_NE(GetSystemMetrics(SM_MEDIACENTER), 0);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0804u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0404);
  EXPECT_EQ(PRIMARYLANGID(GetSystemDefaultLangID()), LANG_CHINESE);
}

struct ExportCase {
  const char* label;
  bool native_info;
  bool wow64_folder;
  bool redirection;
};
WIN32_CASE_PRINTER(ExportCase)

class Kernel32Exports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Kernel32Exports, MatchTheEdition) {
  const ExportCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.label).make_current();
  HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(GetProcAddress(kernel32, "GetNativeSystemInfo") != nullptr, c.native_info);
  EXPECT_EQ(GetProcAddress(kernel32, "GetSystemWow64DirectoryA") != nullptr, c.wow64_folder);
  EXPECT_EQ(GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection") != nullptr, c.redirection);
  EXPECT_EQ(GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection") != nullptr, c.redirection);
}

INSTANTIATE_TEST_SUITE_P(Editions, Kernel32Exports,
                         ::testing::Values(ExportCase{"98se", false, false, false},
                                           ExportCase{"2000", false, false, false},
                                           ExportCase{"xp32", true, true, false}, ExportCase{"xp64", true, true, true},
                                           ExportCase{"2003", true, true, true},
                                           ExportCase{"vista32", true, true, true},
                                           ExportCase{"vista64", true, true, true}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(Modules, ExportsCallOurFunctionsAndCanBeRemoved) {
  auto machine = winsim::MachineBuilder("vista64").remove_export("kernel32.dll", "GetNativeSystemInfo").make_current();
  HMODULE kernel32 = GetModuleHandleA("kernel32");
  EXPECT_EQ(GetProcAddress(kernel32, "GetNativeSystemInfo"), nullptr);
  auto get_tick = entry_point<DWORD (*)()>(GetProcAddress(kernel32, "GetTickCount"));
  ASSERT_NE(get_tick, nullptr);
  EXPECT_EQ(get_tick(), GetTickCount());
  EXPECT_EQ(GetProcAddress(kernel32, "gettickcount"), nullptr);  // export names keep their case
  EXPECT_EQ(GetProcAddress(kernel32, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

TEST(Modules, LoadAndFreeCountReferences) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  EXPECT_EQ(GetModuleHandleA("shfolder.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  HMODULE shfolder = LoadLibraryA("SHFOLDER.DLL");
  ASSERT_NE(shfolder, nullptr);
  EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\system32\\shfolder.dll"), shfolder);
  EXPECT_NE(GetProcAddress(shfolder, "SHGetFolderPathA"), nullptr);
  EXPECT_TRUE(FreeLibrary(shfolder));
  EXPECT_EQ(GetModuleHandleA("shfolder.dll"), shfolder);
  EXPECT_TRUE(FreeLibrary(shfolder));
  EXPECT_EQ(GetModuleHandleA("shfolder.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(shfolder, "SHGetFolderPathA"), nullptr);
  EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(GetModuleHandleA("kernel32.dll")));
  EXPECT_NE(GetModuleHandleA("kernel32.dll"), nullptr);  // loaded with the program
}

struct FileNameCase {
  const char* label;
  const char* os;
  DWORD size;
  DWORD result;
  std::string_view text;  // the start of the buffer afterwards
  DWORD error;
};
WIN32_CASE_PRINTER(FileNameCase)

class ModuleFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(ModuleFileName, TruncatesAsTheEditionDoes) {
  const FileNameCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.os).program("C:\\Program Files\\Vendor\\tool.exe").make_current();
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  SetLastError(777);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result);
  EXPECT_EQ(std::string_view(buffer, c.text.size()), c.text);
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ModuleFileName,
    ::testing::Values(FileNameCase{"fits", "xp32", 64, 32, std::string_view("C:\\Program Files\\Vendor\\tool.exe\0", 33),
                                   ERROR_SUCCESS},
                      FileNameCase{"xp_cut_without_zero", "xp32", 6, 6, "C:\\Pro#", ERROR_SUCCESS},
                      FileNameCase{"vista_cut_with_zero", "vista32", 6, 6, std::string_view("C:\\Pr\0#", 7),
                                   ERROR_INSUFFICIENT_BUFFER}),
    [](const auto& info) { return case_name(info.param.label); });

struct MessageCase {
  const char* label;
  DWORD flags;
  DWORD code;
  DWORD size;
  DWORD result;
  const char* text;
  DWORD error;
};
WIN32_CASE_PRINTER(MessageCase)

class FormatMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FormatMessage, GivesSystemTexts) {
  const MessageCase& c = GetParam();
  auto machine = winsim::MachineBuilder("xp32").make_current();
  char buffer[128] = "";
  SetLastError(777);
  EXPECT_EQ(FormatMessageA(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr), c.result);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(GetLastError(), c.error);
}

constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatMessage,
    ::testing::Values(
        MessageCase{"access_denied", kSystem, ERROR_ACCESS_DENIED, 128, 19, "Access is denied.\r\n", ERROR_SUCCESS},
        MessageCase{"no_line_break", kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK, ERROR_FILE_NOT_FOUND, 128, 42,
                    "The system cannot find the file specified.", ERROR_SUCCESS},
        MessageCase{"too_small", kSystem, ERROR_ACCESS_DENIED, 10, 0, "", ERROR_INSUFFICIENT_BUFFER},
        MessageCase{"setup_error", kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK, ERROR_IN_WOW64, 128, 85,
                    "The operation cannot be performed by a 32-bit process on a 64-bit version of Windows.",
                    ERROR_SUCCESS},
        MessageCase{"unknown_code", kSystem, 0xDEAD, 128, 0, "", ERROR_MR_MID_NOT_FOUND},
        MessageCase{"not_from_system", FORMAT_MESSAGE_FROM_STRING, 5, 128, 0, "", ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(FormatMessageAllocate, HandsOutLocalMemory) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  LPSTR text = nullptr;
  ASSERT_EQ(FormatMessageA(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_NOT_ALL_ASSIGNED, 0,
                           reinterpret_cast<LPSTR>(&text), 0, nullptr),
            69u);
  EXPECT_STREQ(text, "Not all privileges or groups referenced are assigned to the caller.\r\n");
  EXPECT_EQ(LocalFree(text), nullptr);
  EXPECT_EQ(LocalFree(text), text);  // not ours any more
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Every tool prints a Windows error code as hex with its name and text.
TEST(ErrorText, CodesAreHexWithNameAndText) {
  EXPECT_EQ(windows_errors::win32_text(ERROR_IN_WOW64),
            "0xE0000235 ERROR_IN_WOW64: The operation cannot be performed by a 32-bit process on a 64-bit version of "
            "Windows.");
  EXPECT_EQ(windows_errors::win32_text(ERROR_ACCESS_DENIED), "0x00000005 ERROR_ACCESS_DENIED: Access is denied.");
  EXPECT_EQ(windows_errors::win32_text(0xDEAD), "0x0000DEAD (unknown error)");
  EXPECT_EQ(windows_errors::ntstatus_text(0xC0000184),
            "0xC0000184 STATUS_INVALID_DEVICE_STATE: The device is not in a valid state to perform this request.");
  EXPECT_EQ(windows_errors::ntstatus_text(0xC0DE0001), "0xC0DE0001 (unknown status)");
}

TEST(DebugOutput, LinesGoToTheMachineLog) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  OutputDebugStringA("**********************************");
  OutputDebugStringA("second line\r\n");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(machine->log().lines(),
            (std::vector<std::string>{"**********************************", "second line"}));
}

TEST(Clock, SleepAdvancesVirtualTimeAtOnce) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  const DWORD start = GetTickCount();
  Sleep(60000);
  EXPECT_EQ(GetTickCount() - start, 60000u);
  machine->clock().set_real(1000.0);
  const DWORD real_start = GetTickCount();
  Sleep(2000);  // two virtual seconds last two real milliseconds
  EXPECT_GE(GetTickCount() - real_start, 2000u);
}

}  // namespace
