// winsim ps, run and runs: the machine's processes, starting a program on it, and the programs
// started on it.
#include <windows.h>

#include <iostream>

#include <windows_errors/error_text.h>

#include "commands.h"
#include "machine_folder.h"
#include "table.h"

namespace winsim_tool {

namespace {

// The accounts that are not users of the machine.
struct WellKnownAccount {
  const char* sid;
  const char* name;
};
constexpr WellKnownAccount kServiceAccounts[] = {
    {"S-1-5-18", "SYSTEM"}, {"S-1-5-19", "LOCAL SERVICE"}, {"S-1-5-20", "NETWORK SERVICE"}};

// Looks among the machine's own users first, then among the service accounts. A SID found in
// neither is returned as it is, so the USER column still says something.
std::string account_name(winsim::Machine& machine, const std::string& sid) {
  for (const winsim::Account& account : machine.accounts().users)
    if (account.sid == sid) return account.name;
  for (const WellKnownAccount& account : kServiceAccounts)
    if (sid == account.sid) return account.name;
  return sid;
}

// A command-line argument quoted the way programs split their command lines (see
// winsim::split_command_line): blanks and quotes need quotes, backslashes before a quote are doubled.
std::string quoted(const std::string& arg) {
  // An empty argument must be quoted, or it would vanish from the command line. Backslashes alone
  // need no quotes: C:\a\b stays as it is.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string text = "\"";
  // Backslashes are held back until the next character shows what they mean. Before a quote, n of
  // them become 2n + 1, the last one escaping the quote; before another character they stay n. So
  // a\"b is written as "a\\\"b".
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text += std::string(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  return text + std::string(2 * backslashes, '\\') + "\"";
}

}  // namespace

int run_ps(Arguments& args, const std::string& machine_option) {
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  winsim::update_machine_state(*machine);
  std::vector<std::vector<std::string>> rows{{"PID", "PPID", "USER", "IMAGE"}};
  for (const winsim::Process& process : machine->processes().all())
    if (process.running())
      rows.push_back({std::to_string(process.id), std::to_string(process.parent_id),
                      account_name(*machine, process.user_sid), process.image_path()});
  if (machine->held_by_program())  // the program that runs on the machine, started from the shell
    rows.push_back({std::to_string(machine->process_id()), std::to_string(winsim::kShellProcessId),
                    account_name(*machine, machine->accounts().process_account().sid), machine->program_path()});
  print_table(std::cout, rows);
  // The first row is the heading, so it is not counted.
  print_count(std::cout, rows.size() - 1, "process(es) running");
  return 0;
}

int run_run(Arguments& args, const std::string& machine_option) {
  const std::vector<std::string> words = args.take_all();
  if (words.empty()) throw UsageError("missing the program to run");
  std::string command_line;
  // Each word is quoted on its own, so a word with blanks reaches the program as one argument
  // again.
  for (const std::string& word : words) command_line += (command_line.empty() ? "" : " ") + quoted(word);

  std::shared_ptr<winsim::Machine> machine = open_machine(machine_option);
  // The machine must be current before CreateProcessA is called, and it is cleared again on both
  // ways out of this function.
  winsim::set_current_machine(machine);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // With no application name, the program is taken from the first word of the command line.
  // CreateProcessA wants a writable buffer for it, hence data() on a non-const string.
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::cerr << "winsim: cannot start " << words.front() << ": " << windows_errors::win32_text(GetLastError()) << "\n";
    winsim::set_current_machine(nullptr);
    return 1;
  }
  // The exit code is read only after this wait; for a process still running, GetExitCodeProcess
  // gives STILL_ACTIVE (259) instead.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", exit_code);
  std::cout << words.front() << " (process " << process.dwProcessId << ") ended with exit code " << exit_code << " ("
            << hex << ")\n";
  // Saved after the program has ended, so that what it changed is kept. A failed start returns
  // earlier, without saving.
  machine->save();
  winsim::set_current_machine(nullptr);
  // The program's exit code is ours; one that an exit status cannot carry (above 255) is a failure.
  return exit_code <= 255 ? int(exit_code) : 1;
}

int run_runs(Arguments& args, const std::string& machine_option) {
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  winsim::update_machine_state(*machine);
  std::vector<std::vector<std::string>> rows{{"PID", "USER", "EXIT", "COMMAND LINE"}};
  for (const winsim::ProgramRunRecord& run : machine->programs().runs()) {
    // The column grows from left to right, for example "Admin (elevated) [runas]" for an elevated
    // start with a verb.
    std::string user = run.user + (run.elevated ? " (elevated)" : "");
    if (!run.verb.empty()) user += " [" + run.verb + "]";
    // A run without a recorded exit code is shown as running.
    rows.push_back({std::to_string(run.process_id), user, run.exit_code ? std::to_string(*run.exit_code) : "running",
                    run.command_line});
  }
  print_table(std::cout, rows);
  print_count(std::cout, rows.size() - 1, "program start(s)");
  return 0;
}

}  // namespace winsim_tool
