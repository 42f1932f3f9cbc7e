// Processes: Tool Help snapshots, psapi, opening and ending processes, waits.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

constexpr DWORD kPlayer = 3000;
constexpr DWORD kService = 3100;
const std::string kFilter = "C:\\WINDOWS\\system32\\TVRating.dll";

std::shared_ptr<winsim::Machine> make_machine() {
  return winsim::MachineBuilder("xp32")
      .user("Ann", true)
      .other_user("Eve", false)
      .file(kFilter, "filter")
      .process("C:\\Program Files\\Player\\player.exe", {"C:\\WINDOWS\\system32\\ntdll.dll", kFilter}, "", 3, kPlayer)
      .process("C:\\Program Files\\Tuner\\tunersvc.exe", {kFilter}, "Eve", 1, kService)
      .make_current();
}

std::vector<PROCESSENTRY32> processes() {
  std::vector<PROCESSENTRY32> list;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) list.push_back(entry);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  CloseHandle(snapshot);
  return list;
}

std::vector<std::string> module_paths(DWORD process_id) {
  std::vector<std::string> paths;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id);
  if (snapshot == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
    paths.push_back(std::string(entry.szModule) + " " + entry.szExePath);
  CloseHandle(snapshot);
  return paths;
}

bool set_debug_privilege(bool on) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token);
  TOKEN_PRIVILEGES request{1, {{{}, DWORD(on ? SE_PRIVILEGE_ENABLED : 0)}}};
  LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &request.Privileges[0].Luid);
  const BOOL done = AdjustTokenPrivileges(token, FALSE, &request, sizeof request, nullptr, nullptr);
  CloseHandle(token);
  return done;
}

TEST(Toolhelp, SnapshotsListProcessesThreadsAndModules) {
  auto machine = make_machine();
  const std::vector<PROCESSENTRY32> list = processes();
  auto find = [&](DWORD id) {
    for (const PROCESSENTRY32& entry : list)
      if (entry.th32ProcessID == id) return std::string(entry.szExeFile) + " " + std::to_string(entry.cntThreads);
    return std::string("missing");
  };
  EXPECT_EQ(find(kPlayer), "player.exe 3");
  EXPECT_EQ(find(GetCurrentProcessId()), "Program.exe 1");
  EXPECT_EQ(find(4), "System 1");

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  int player_threads = 0;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
    if (thread.th32OwnerProcessID == kPlayer) ++player_threads;
  EXPECT_EQ(player_threads, 3);
  thread.dwSize = sizeof thread - 4;
  EXPECT_FALSE(Thread32First(snapshot, &thread));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
  CloseHandle(snapshot);

  EXPECT_EQ(module_paths(kPlayer),
            (std::vector<std::string>{"player.exe C:\\Program Files\\Player\\player.exe",
                                      "ntdll.dll C:\\WINDOWS\\system32\\ntdll.dll", "TVRating.dll " + kFilter}));
  EXPECT_EQ(module_paths(0).front(), "Program.exe " + machine->program_path());
}

struct SnapshotCase {
  const char* label;
  DWORD process_id;
  bool debug_privilege;
  std::string first;
};
WIN32_CASE_PRINTER(SnapshotCase)

class ModuleSnapshots : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(ModuleSnapshots, NeedAnExistingProcessAndTheRightToReadIt) {
  make_machine();
  ASSERT_TRUE(set_debug_privilege(GetParam().debug_privilege));
  EXPECT_EQ(module_paths(GetParam().process_id).front(), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Toolhelp, ModuleSnapshots,
    ::testing::Values(SnapshotCase{"missing process", 7777, true, "error 87"},
                      SnapshotCase{"other user", kService, false, "error 5"},
                      SnapshotCase{"other user with debug privilege", kService, true,
                                   "tunersvc.exe C:\\Program Files\\Tuner\\tunersvc.exe"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Processes, TerminatingAnotherUsersProcessNeedsTheDebugPrivilege) {
  auto machine = make_machine();
  EXPECT_FALSE(DeleteFileA(kFilter.c_str()));  // loaded by running processes
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, kService), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(set_debug_privilege(true));
  HANDLE service = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, kService);
  ASSERT_TRUE(service);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(service, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  ASSERT_TRUE(TerminateProcess(service, 7));
  ASSERT_TRUE(GetExitCodeProcess(service, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(TerminateProcess(service, 8));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(service, 0), WAIT_OBJECT_0);
  CloseHandle(service);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, kService), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // Own processes open without the privilege; a handle without PROCESS_TERMINATE cannot end one.
  ASSERT_TRUE(set_debug_privilege(false));
  HANDLE player = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, kPlayer);
  ASSERT_TRUE(player);
  EXPECT_FALSE(TerminateProcess(player, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(player);
  player = OpenProcess(PROCESS_TERMINATE, FALSE, kPlayer);
  ASSERT_TRUE(TerminateProcess(player, 0));
  CloseHandle(player);
  EXPECT_TRUE(DeleteFileA(kFilter.c_str()));  // nobody holds it now
}

TEST(Processes, WaitingForAProcessThatDoesNotEndTimesOutOnTheClock) {
  auto machine = make_machine();
  HANDLE player = OpenProcess(SYNCHRONIZE, FALSE, kPlayer);
  const DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(player, 5000), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(GetTickCount() - before, 5000u);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &player, FALSE, 100, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
  CloseHandle(player);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x777), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Psapi, ListsModuleHandlesAndNamesThroughTheLoadedLibrary) {
  make_machine();
  HMODULE psapi = LoadLibraryA("PsApi.dll");
  ASSERT_TRUE(psapi);
  auto enum_modules = entry_point<BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD)>(GetProcAddress(psapi, "EnumProcessModules"));
  auto base_name = entry_point<DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD)>(GetProcAddress(psapi, "GetModuleBaseNameA"));
  ASSERT_TRUE(enum_modules && base_name);

  HANDLE player = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, kPlayer);
  HMODULE modules[2] = {};
  DWORD needed = 0;
  ASSERT_TRUE(enum_modules(player, modules, sizeof modules, &needed));
  EXPECT_EQ(needed, 3 * sizeof(HMODULE));
  char name[MAX_PATH];
  EXPECT_EQ(base_name(player, modules[1], name, sizeof name), 9u);
  EXPECT_STREQ(name, "ntdll.dll");
  EXPECT_EQ(base_name(player, nullptr, name, 7), 6u);  // cut to the buffer
  EXPECT_STREQ(name, "player");
  CloseHandle(player);

  HANDLE query_only = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, kPlayer);
  EXPECT_FALSE(enum_modules(query_only, modules, sizeof modules, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(query_only);
  FreeLibrary(psapi);
}

}  // namespace
