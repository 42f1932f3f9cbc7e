// Simulated outside programs: starts through CreateProcessA and ShellExecuteExA, run times, exit
// codes, regsvr32 and msiexec.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

// Checks how the simulated machine starts outside programs: the tests call the Win32 functions,
// then compare handles, exit codes and errors with what the machine recorded. A test that starts
// programs first builds a machine with make_current, because the calls act on the current machine.
// Process starts go through start, and run adds the wait and the exit code; the shell tests call
// ShellExecuteExA directly. Results are read back from the machine's run list and registry.
// Command line splitting is tested alone, without a machine.
const std::string kTool = "C:\\Program Files\\Vendor Tools\\flash.exe";

// The tests rely on these files: notes.txt exists but is no program, which separates a bad format
// from a missing file, and the blank in "Tuner Setup.msi" makes quotes necessary.
std::shared_ptr<winsim::Machine> make_machine() {
  return winsim::MachineBuilder("xp32")
      .program_file(kTool, {.exit_code = 3, .duration_ms = 5000})
      .file("C:\\Drivers\\notes.txt", "text")
      .file("C:\\WINDOWS\\system32\\Cpnotify.ax", "filter")
      .file("C:\\Drivers\\Tuner Setup.msi", "package")
      .make_current();
}

// On failure hProcess is null and `error`, if given, gets the last error; on success `error` is
// left untouched. The caller closes both handles.
PROCESS_INFORMATION start(const std::string& command_line, DWORD* error = nullptr) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a writable buffer for the command line, so it gets a copy and not the
  // const string.
  std::string line = command_line;
  // Cleared first, so a failure that sets no error shows as 0 and not as a leftover from an
  // earlier call.
  SetLastError(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &info) &&
      error)
    *error = GetLastError();
  return info;
}

// Runs a command line to its end; returns the exit code.
DWORD run(const std::string& command_line) {
  PROCESS_INFORMATION info = start(command_line);
  EXPECT_TRUE(info.hProcess) << command_line;
  // ASSERT macros cannot be used in a function that returns a value, so a failed start is reported
  // by EXPECT and left here with a code that no test expects.
  if (!info.hProcess) return 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return code;
}

TEST(Programs, AProgramRunsForItsTimeAndEndsWithItsExitCode) {
  auto machine = make_machine();
  // Unquoted, with blanks in the path: the shortest existing program wins.
  PROCESS_INFORMATION info = start(kTool + " /update fw.bin");
  ASSERT_TRUE(info.hProcess);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  // The wait that times out counts towards the run: 1000 ms pass here and the endless wait adds
  // the remaining 4000. The sum is compared exactly, so the tick count has to move with the waits
  // alone.
  const DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 1000), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount() - before, 5000u);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);

  // A reference, so the exit code that is looked at after update_machine_state is the one in the
  // machine's own record.
  const auto& runs = machine->programs().runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].image_path, kTool);
  // The line is recorded as it was passed, still without quotes, while image_path holds just the
  // program that was picked from it.
  EXPECT_EQ(runs[0].command_line, kTool + " /update fw.bin");
  EXPECT_EQ(runs[0].user, "User");
  EXPECT_EQ(runs[0].process_id, info.dwProcessId);
  winsim::update_machine_state(*machine);
  EXPECT_EQ(runs[0].exit_code, 3u);
}

struct StartFailure {
  const char* label;
  std::string command_line;
  DWORD error;
};
WIN32_CASE_PRINTER(StartFailure)

class StartFailures : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailures, GiveTheErrorAndStartNothing) {
  auto machine = make_machine();
  // Stays 0 if the start succeeds, which matches none of the expected errors.
  DWORD error = 0;
  PROCESS_INFORMATION info = start(GetParam().command_line, &error);
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(error, GetParam().error);
  EXPECT_TRUE(machine->programs().runs().empty());
}

// A missing program gives the same error with a full path, a bare name or nothing but blanks; only
// a file that exists can give ERROR_BAD_EXE_FORMAT.
INSTANTIATE_TEST_SUITE_P(Programs, StartFailures,
                         ::testing::Values(StartFailure{"missing program", "\"C:\\Drivers\\DPInst.exe\" /u", ERROR_FILE_NOT_FOUND},
                                           StartFailure{"missing bare name", "nothere.exe /s", ERROR_FILE_NOT_FOUND},
                                           StartFailure{"not a program", "C:\\Drivers\\notes.txt", ERROR_BAD_EXE_FORMAT},
                                           StartFailure{"empty", "   ", ERROR_FILE_NOT_FOUND}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(Programs, Regsvr32RegistersAndUnregistersThroughTheShell) {
  auto machine = make_machine();
  const std::string server = "C:\\WINDOWS\\system32\\Cpnotify.ax";
  const std::string parameters = "/s \"" + server + "\"";
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // Asks for hProcess, which the caller then has to close.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = "C:\\WINDOWS\\System32\\regsvr32.exe";
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExA(&info));
  // ShellExecuteExA reports success with a value above 32; smaller ones are error codes.
  EXPECT_GT(reinterpret_cast<ULONG_PTR>(info.hInstApp), 32u);
  ASSERT_TRUE(info.hProcess);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  // Starts at 99, so a query that wrote nothing could not pass for exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);

  // Registering must leave one class key, with the server's path in the default value of its
  // InprocServer32 subkey. `classes` is kept to see the same key emptied by the unregistering
  // below.
  auto classes = machine->registry().open("HKLM\\SOFTWARE\\Classes\\CLSID");
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->subkeys.size(), 1u);
  auto server_key = machine->registry().subkey(classes->subkeys.begin()->second, "InprocServer32");
  ASSERT_TRUE(server_key);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(server_key->find_value("")->data.data())), server);

  // The clean-up's form: unquoted path, no process handle asked for.
  const std::string unregister = "/U /S " + server;
  // `info` is used again and still holds the closed handle of the first call, so the null check
  // below also shows that the call resets hProcess.
  info.fMask = 0;
  info.lpParameters = unregister.c_str();
  ASSERT_TRUE(ShellExecuteExA(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_TRUE(classes->subkeys.empty());
  // Runs are looked up by file name, whatever its case. The recorded line is lpFile in quotes, a
  // blank, then the parameters unchanged.
  EXPECT_EQ(machine->programs().command_lines("REGSVR32.EXE"),
            (std::vector<std::string>{"\"C:\\WINDOWS\\System32\\regsvr32.exe\" " + parameters,
                                      "\"C:\\WINDOWS\\System32\\regsvr32.exe\" " + unregister}));

  // The start itself succeeds; the missing server shows only in the exit code.
  EXPECT_EQ(run("C:\\WINDOWS\\system32\\regsvr32.exe /s C:\\WINDOWS\\system32\\missing.ax"), 3u);
}

TEST(Programs, ShellVerbsAreRecordedAndUnknownFilesHaveNoAssociation) {
  auto machine = make_machine();
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.lpVerb = "runas";
  info.lpFile = kTool.c_str();
  ASSERT_TRUE(ShellExecuteExA(&info));
  ASSERT_EQ(machine->programs().runs().size(), 1u);
  EXPECT_EQ(machine->programs().runs()[0].verb, "runas");
  EXPECT_TRUE(machine->programs().runs()[0].elevated);

  // No verb this time. An existing file without an association and a missing file both fail, and
  // hInstApp tells them apart.
  info.lpVerb = nullptr;
  info.lpFile = "C:\\Drivers\\notes.txt";
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.hInstApp), ULONG_PTR(SE_ERR_NOASSOC));
  info.lpFile = "C:\\Drivers\\DPInst.exe";
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.hInstApp), ULONG_PTR(SE_ERR_FNF));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(Programs, MsiexecIsFoundInTheSystemFolderAndRecordsThePackage) {
  auto machine = make_machine();
  const std::string product_key_parent = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // "/quiet" touches the closing quote, so splitting gives one word that ends in ".msi/quiet"; the
  // package must be found all the same.
  EXPECT_EQ(run("\"msiExec.exe\" /i \"C:\\Drivers\\Tuner Setup.msi\"/quiet"), 0u);
  auto uninstall = machine->registry().open(product_key_parent);
  ASSERT_TRUE(uninstall);
  ASSERT_EQ(uninstall->subkeys.size(), 1u);
  const auto& product = uninstall->subkeys.begin()->second;
  // The display name is the package's file name without folder and extension.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(product->find_value("DisplayName")->data.data())), "Tuner Setup");
  EXPECT_TRUE(winsim::equal_ignoring_case(machine->programs().runs().back().image_path,
                                          "C:\\WINDOWS\\system32\\msiexec.exe"));

  EXPECT_EQ(run("\"msiExec.exe\" /x \"C:\\Drivers\\Tuner Setup.msi\""), 0u);
  EXPECT_TRUE(uninstall->subkeys.empty());
  // The product went with the first /x, so the same command now fails. The next two lines give a
  // package that does not exist and no arguments at all, each with its own exit code.
  EXPECT_EQ(run("\"msiExec.exe\" /x \"C:\\Drivers\\Tuner Setup.msi\""), 1605u);
  EXPECT_EQ(run("\"msiExec.exe\" /i \"C:\\Drivers\\Other.msi\""), 1619u);
  EXPECT_EQ(run("msiexec.exe"), 1639u);
}

struct SplitCase {
  const char* label;
  const char* line;
  std::vector<std::string> words;
};
WIN32_CASE_PRINTER(SplitCase)

class CommandLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLines, SplitLikeProgramsSplitThem) {
  EXPECT_EQ(winsim::split_command_line(GetParam().line), GetParam().words);
}

// A backslash is special only before a quote: a\"b keeps the quote as a letter, and in "a\\" the
// pair becomes one backslash and the quote still closes. In C:\a\b the backslashes stay as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLines,
    ::testing::Values(SplitCase{"blanks", "  a  b\tc ", {"a", "b", "c"}},
                      SplitCase{"quotes group", "\"C:\\Program Files\\x.exe\" /u \"a b\"", {"C:\\Program Files\\x.exe", "/u", "a b"}},
                      SplitCase{"glued after quote", "/i \"p.msi\"/quiet", {"/i", "p.msi/quiet"}},
                      SplitCase{"escaped quote", "a\\\"b c", {"a\"b", "c"}},
                      SplitCase{"backslashes before quote", "\"a\\\\\" b", {"a\\", "b"}},
                      SplitCase{"plain backslashes", "C:\\a\\b", {"C:\\a\\b"}}),
    [](const auto& info) { return case_name(info.param.label); });

// The EEPROM tool gets its reset word; the machine's record of the run keeps "***" in its place.
struct SecretCase {
  const char* label;
  std::string command_line;
  std::string recorded;
  std::string received;  // the argument after the switch, as the program got it
};
WIN32_CASE_PRINTER(SecretCase)

class SecretArguments : public ::testing::TestWithParam<SecretCase> {};

// Both programs run the same "eeprom-tool" handler, so the flash.exe case shows that the word is
// hidden by the program's file name and not by its handler.
TEST_P(SecretArguments, ReachTheProgramButNotItsRunRecord) {
  const std::string eepromTool = "C:\\Tools\\EmpiaEpromTool.exe";
  auto machine = winsim::MachineBuilder("xp32")
                     .program_file(eepromTool, {.name = "eeprom-tool"})
                     .program_file("C:\\Tools\\flash.exe", {.name = "eeprom-tool"})
                     .make_current();
  std::string received;
  machine->programs().add("eeprom-tool", [&](winsim::ProgramRun& program) {
    // A switch without a word and a missing switch both arrive as an empty string.
    received = program.switch_value("resetEprom").value_or("");
    return winsim::ProgramResult{};
  });

  EXPECT_EQ(run(GetParam().command_line), 0u);

  EXPECT_EQ(received, GetParam().received);
  ASSERT_EQ(machine->programs().runs().size(), 1u);
  EXPECT_EQ(machine->programs().runs()[0].command_line, GetParam().recorded);
}

// The switch is matched in any case, and a quoted word is replaced together with its quotes:
// RESETEPROM "w 0rd" /q is recorded as RESETEPROM *** /q. With no word after the switch, the line
// stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Programs, SecretArguments,
    ::testing::Values(
        SecretCase{"plain", "\"C:\\Tools\\EmpiaEpromTool.exe\" /s resetEprom w0rd",
                   "\"C:\\Tools\\EmpiaEpromTool.exe\" /s resetEprom ***", "w0rd"},
        SecretCase{"quoted in another case", "C:\\Tools\\EMPIAEPROMTOOL.EXE /s RESETEPROM \"w 0rd\" /q",
                   "C:\\Tools\\EMPIAEPROMTOOL.EXE /s RESETEPROM *** /q", "w 0rd"},
        SecretCase{"switch without a word", "C:\\Tools\\EmpiaEpromTool.exe /s resetEprom",
                   "C:\\Tools\\EmpiaEpromTool.exe /s resetEprom", ""},
        SecretCase{"another program", "C:\\Tools\\flash.exe resetEprom w0rd", "C:\\Tools\\flash.exe resetEprom w0rd",
                   "w0rd"}),
    [](const auto& info) { return case_name(info.param.label); });

}  // namespace
