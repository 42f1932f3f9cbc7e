// Modules loaded from the machine's drive: Windows' search order, the module table that maps a
// machine path to a host image, an own instance per module, and the entry routine's calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

const std::string kProgramFolder = "C:\\Program Files\\Tavikon";
const std::string kSystem = "C:\\WINDOWS\\system32";

using Count = int(WINAPI*)();

// A machine whose program runs from kProgramFolder, with the entry module mapped at each path
// (the file is put on the drive too).
winsim::MachineBuilder machine_with_module(const std::vector<std::string>& paths, const char* preset = "xp32") {
  winsim::MachineBuilder builder(preset);
  builder.program(kProgramFolder + "\\tool.exe");
  for (const std::string& path : paths) {
    builder.file(path, "image");
    builder.then([path](winsim::Machine& m) { m.modules().map_image(path, ENTRY_MODULE_PATH); });
  }
  return builder;
}

std::string module_path(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  return path;
}

int entry_lines(winsim::Machine& machine, const std::string& reason) {
  int count = 0;
  for (const std::string& line : machine.log().lines()) count += line == "entry module: " + reason;
  return count;
}

struct SearchCase {
  const char* label;
  std::vector<std::string> files;
  const char* name;
  std::string found;  // empty: not found
};
WIN32_CASE_PRINTER(SearchCase)

class SearchOrder : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchOrder, FindsTheFirstFileWindowsWouldTake) {
  const SearchCase& c = GetParam();
  auto machine = machine_with_module(c.files).make_current();
  machine->current_directory = "C:\\Work";

  HMODULE module = LoadLibraryA(c.name);

  if (c.found.empty()) {
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    return;
  }
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(winsim::equal_ignoring_case(module_path(module), c.found)) << module_path(module);
  EXPECT_TRUE(FreeLibrary(module));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, SearchOrder,
    ::testing::Values(
        SearchCase{"program folder before the system folder",
                   {kSystem + "\\tuner.dll", kProgramFolder + "\\tuner.dll"}, "tuner", kProgramFolder + "\\tuner.dll"},
        SearchCase{"system folder before the Windows folder", {"C:\\WINDOWS\\tuner.dll", kSystem + "\\tuner.dll"},
                   "TUNER.DLL", kSystem + "\\tuner.dll"},
        SearchCase{"Windows folder before the current folder", {"C:\\Work\\tuner.dll", "C:\\WINDOWS\\tuner.dll"},
                   "tuner.dll", "C:\\WINDOWS\\tuner.dll"},
        SearchCase{"current folder last", {"C:\\Work\\tuner.dll"}, "tuner", "C:\\Work\\tuner.dll"},
        SearchCase{"a full path takes that file", {kSystem + "\\tuner.dll", kProgramFolder + "\\tuner.dll"},
                   "C:\\WINDOWS\\system32\\tuner.dll", kSystem + "\\tuner.dll"},
        SearchCase{"another folder is not searched", {"C:\\Other\\tuner.dll"}, "tuner", ""},
        SearchCase{"a trailing dot means no extension", {kProgramFolder + "\\tuner"}, "tuner.", kProgramFolder + "\\tuner"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Modules, ASystemDllNamePlantedInTheProgramFolderIsTakenUnlessLoadedOrNamedByItsPath) {
  auto machine = winsim::MachineBuilder("xp32")
                     .program(kProgramFolder + "\\tool.exe")
                     .file(kProgramFolder + "\\setupapi.dll", "planted")
                     .file(kProgramFolder + "\\advapi32.dll", "planted")
                     .make_current();

  EXPECT_EQ(LoadLibraryA("setupapi"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT)) << "the planted file is no image of ours";
  HMODULE system = LoadLibraryA("C:\\WINDOWS\\system32\\setupapi.dll");
  ASSERT_NE(system, nullptr);
  EXPECT_NE(GetProcAddress(system, "SetupDiGetClassDevsA"), nullptr);
  EXPECT_EQ(LoadLibraryA("setupapi"), system) << "a loaded module is taken by its name";
  EXPECT_EQ(module_path(LoadLibraryA("advapi32")), "C:\\WINDOWS\\system32\\advapi32.dll");
}

TEST(Modules, EntryRoutineRunsOnTheFirstLoadAndTheLastFree) {
  const std::string path = kSystem + "\\tuner.dll";
  auto machine = machine_with_module({path}).make_current();

  HMODULE first = LoadLibraryA(path.c_str());
  HMODULE second = LoadLibraryA("tuner");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(entry_lines(*machine, "process attach"), 1);
  EXPECT_EQ(GetModuleHandleA("tuner.dll"), first);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(entry_lines(*machine, "process detach"), 0);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(entry_lines(*machine, "process detach"), 1);
  EXPECT_EQ(GetModuleHandleA("tuner.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_TRUE(std::filesystem::is_empty(machine->folder() / "loaded-modules")) << "the private copy stays";
}

TEST(Modules, DisableThreadLibraryCallsTakesOnlyAModuleLoadedFromTheDrive) {
  auto machine = machine_with_module({kSystem + "\\tuner.dll"}).make_current();
  HMODULE module = LoadLibraryA("tuner");
  ASSERT_NE(module, nullptr);
  using Quiet = BOOL(WINAPI*)(HMODULE);
  auto quiet = entry_point<Quiet>(GetProcAddress(module, "EntryModuleQuiet"));
  ASSERT_NE(quiet, nullptr);

  EXPECT_TRUE(machine->modules().find(module)->thread_calls);
  EXPECT_TRUE(quiet(module));
  EXPECT_FALSE(machine->modules().find(module)->thread_calls);
  EXPECT_FALSE(DisableThreadLibraryCalls(GetModuleHandleA("kernel32")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  FreeLibrary(module);
}

DWORD WINAPI LogAndReturnSeven(LPVOID) {
  OutputDebugStringA("thread body");
  return 7;
}

// The entry module's lines and the thread body's, in order.
std::vector<std::string> thread_lines(winsim::Machine& machine) {
  std::vector<std::string> lines;
  for (const std::string& line : machine.log().lines())
    if (line.starts_with("entry module: thread") || line == "thread body") lines.push_back(line);
  return lines;
}

DWORD run_thread(DWORD* thread_id = nullptr) {
  HANDLE thread = CreateThread(nullptr, 0, &LogAndReturnSeven, nullptr, 0, thread_id);
  EXPECT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exit_code));
  CloseHandle(thread);
  return exit_code;
}

TEST(Modules, ALoadedModuleHearsOfEachThreadUntilItDisablesThreadCalls) {
  auto machine = machine_with_module({kSystem + "\\tuner.dll"}).make_current();
  HMODULE module = LoadLibraryA("tuner");
  ASSERT_NE(module, nullptr);

  DWORD thread_id = 0;
  EXPECT_EQ(run_thread(&thread_id), DWORD(7));
  EXPECT_NE(thread_id, GetCurrentThreadId());
  EXPECT_EQ(thread_lines(*machine),
            (std::vector<std::string>{"entry module: thread attach", "thread body", "entry module: thread detach"}));

  auto quiet = entry_point<BOOL(WINAPI*)(HMODULE)>(GetProcAddress(module, "EntryModuleQuiet"));
  ASSERT_NE(quiet, nullptr);
  ASSERT_TRUE(quiet(module));
  machine->log().clear();
  EXPECT_EQ(run_thread(), DWORD(7));
  EXPECT_EQ(thread_lines(*machine), std::vector<std::string>{"thread body"});
  FreeLibrary(module);
}

TEST(Modules, AThreadHandleIsSignalledOnlyOnceTheThreadHasEnded) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  std::atomic<bool> release{false};
  auto body = [](LPVOID flag) -> DWORD {
    static_cast<std::atomic<bool>*>(flag)->wait(false);
    return 3;
  };
  HANDLE thread = CreateThread(nullptr, 0, body, &release, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exit_code));
  EXPECT_EQ(exit_code, DWORD(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT));
  release = true;
  release.notify_one();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &exit_code));
  EXPECT_EQ(exit_code, DWORD(3));
  EXPECT_TRUE(CloseHandle(thread));

  EXPECT_EQ(CreateThread(nullptr, 0, body, &release, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Modules, EachModuleIsAnInstanceOfItsOwn) {
  auto machine = machine_with_module({kSystem + "\\a.dll", kSystem + "\\b.dll"}).make_current();
  HMODULE a = LoadLibraryA("a");
  HMODULE b = LoadLibraryA("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto count_a = entry_point<Count>(GetProcAddress(a, "EntryModuleCount"));
  auto count_b = entry_point<Count>(GetProcAddress(b, "EntryModuleCount"));
  ASSERT_NE(count_a, nullptr);

  EXPECT_EQ(count_a(), 1);
  EXPECT_EQ(count_a(), 2);
  EXPECT_EQ(count_b(), 1) << "the two modules share their globals";
  FreeLibrary(a);
  FreeLibrary(b);
}

TEST(Modules, AMappedPathWithoutItsFileIsNotFound) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  machine->modules().map_image(kSystem + "\\tuner.dll", ENTRY_MODULE_PATH);

  EXPECT_EQ(LoadLibraryA("tuner"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, EveryMachineMapsTheProjectsModulesInItsSystemFolder) {
  for (const char* preset : {"xp32", "vista64"}) {
    auto machine = winsim::MachineBuilder(preset).make_current();
    const std::string system = machine->folders().system;
    for (const std::string& path : {system + "\\qInstallDll.dll", system + "\\drivers\\ntrbda2.sys"}) {
      auto image = machine->modules().host_image(path);
      ASSERT_TRUE(image.has_value()) << path;
      EXPECT_TRUE(std::filesystem::exists(*image)) << *image;
    }
  }
}

TEST(Modules, ALoadedModuleIsListedWithItsMachinePath) {
  const std::string path = kSystem + "\\tuner.dll";
  auto machine = machine_with_module({path}).make_current();
  HMODULE module = LoadLibraryA("tuner");

  bool listed = false;
  for (const winsim::Module* loaded : machine->modules().loaded()) listed = listed || loaded->path == path;
  EXPECT_TRUE(listed);
  FreeLibrary(module);
}

}  // namespace
