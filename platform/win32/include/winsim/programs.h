// Outside programs of the simulated machine.
//
// A program is a file on drive C: that CreateProcessA or ShellExecuteExA starts. The machine's
// program table maps it to what runs, found in this order:
//   1. a marker in the file: a file whose first line is "#winsim-program name=<name> exit=<code>
//      ms=<duration>" (each part optional) runs the program registered under <name>; without a name
//      it is a plain program that only ends with that exit code after that time;
//   2. a host marker, "#winsim-program host=<name>": a program built here (host_program_names())
//      runs as a process of the host, found beside the project's libraries. The machine is handed
//      over to it: saved, and its folder let go, so the new process opens and holds it as the
//      started process (WINSIM_PROCESS_ID) and saves it when it ends; this process's machine then
//      takes no more changes and is not saved again. The process ends when the host process does,
//      with its exit status. Only a machine in a folder can start one;
//   3. the file name: a body registered for "msiexec.exe" runs for every file of that name;
//   4. any other .exe file is a plain program that ends at once with exit code 0.
// A missing file gives ERROR_FILE_NOT_FOUND; a file that is not a program ERROR_BAD_EXE_FORMAT.
//
// A body runs when the process starts, under the machine lock, and changes the machine (through the
// model or the API). The process then runs for the duration the body returns, on the machine clock,
// and ends with its exit code. Every start is recorded (machine.programs().runs()).
//
//     machine.programs().add("dpinst.exe", [](ProgramRun& run) {
//       if (run.has_switch("/u")) ...;         // change the machine
//       return ProgramResult{0x00000100, 3000};  // exit code, run time in ms
//     });
//     builder.program_file("C:\\Drv\\DPInst.exe", {.name = "dpinst.exe"});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

class Machine;

// What a started program sees.
struct ProgramRun {
  Machine& machine;
  std::string image_path;         // full path of the program file
  std::string command_line;       // as the caller gave it
  std::vector<std::string> args;  // the command line split the way programs split it, without argv[0]
  std::string verb;               // ShellExecuteExA verb ("open", "runas"); empty for CreateProcessA
  std::string current_directory;
  DWORD process_id = 0;

  // An argument equal to `name` ignoring case ("/u", "/S").
  bool has_switch(std::string_view name) const;
  // The argument after the switch `name` (e.g. the package after "/i"); nullopt when missing.
  std::optional<std::string> switch_value(std::string_view name) const;
};

struct ProgramResult {
  DWORD exit_code = 0;
  std::uint64_t duration_ms = 0;  // how long the process runs before it ends
};

using ProgramBody = std::function<ProgramResult(ProgramRun&)>;

// The marker line of a program file (see above).
struct ProgramFile {
  std::string name{};  // registered program; empty for a plain program
  DWORD exit_code = 0;
  std::uint64_t duration_ms = 0;
  std::string host{};  // a program built here, run as a host process (instead of name)
};
std::string program_file_contents(const ProgramFile& file);
// The marker of a file's contents; nullopt when the file has none.
std::optional<ProgramFile> parse_program_marker(std::string_view contents);

struct ProgramRunRecord {
  DWORD process_id = 0;
  std::string image_path;
  std::string command_line;
  std::string verb;
  std::string user;  // the account it runs as
  bool elevated = false;
  std::uint64_t start_ms = 0;
  std::optional<DWORD> exit_code;  // set once it has ended
};

class Programs {
 public:
  // Registers a body by name: a program file name ("regsvr32.exe", any case) or a marker name.
  void add(std::string name, ProgramBody body);
  const ProgramBody* find(std::string_view name) const;

  const std::vector<ProgramRunRecord>& runs() const { return runs_; }
  std::vector<ProgramRunRecord>& runs() { return runs_; }
  // The command lines of the runs whose file name is `file_name` (any case), in start order.
  std::vector<std::string> command_lines(std::string_view file_name) const;

  // The argument after `switch_name` (any case) on the command line of a program file named
  // `file_name` is a secret: the program gets it, its run record keeps "***" in its place.
  void add_secret_switch(std::string file_name, std::string switch_name);
  // The command line as the run record of the program file keeps it.
  std::string recorded_command_line(std::string_view image_path, std::string_view command_line) const;

 private:
  std::map<std::string, ProgramBody> bodies_;  // by upper-case name
  std::multimap<std::string, std::string> secret_switches_;  // by upper-case file name
  std::vector<ProgramRunRecord> runs_;
};

// The programs built here that run as host processes: "qInst_Tools".
const std::vector<std::string>& host_program_names();

// Splits a command line the way programs split theirs: blanks separate, double quotes group,
// backslashes before a quote escape it.
std::vector<std::string> split_command_line(std::string_view command_line);

// One argument of a command line: its text and where it stands in the line, quotes included.
struct Argument {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
};
std::vector<Argument> split_arguments(std::string_view command_line);

// The system programs every machine has: regsvr32.exe and msiexec.exe, and the Windows XP
// hotfix KB822603 installers (WindowsXP-KB822603-x86-ENU.exe and the CHT, CHS, JPN ones).
void add_system_programs(Programs& programs);

}  // namespace winsim
