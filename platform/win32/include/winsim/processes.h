// The processes of the machine: ids, image, user, modules, threads and exit codes. The running
// program itself is process Machine::process_id() and is not kept here: its modules are the loaded
// modules of the machine (modules.h). Other processes come from the builder, from the machine's
// start (the system's own processes) and from programs started with CreateProcessA/ShellExecuteExA.
//
// A process runs until it is terminated or, for a started program, until the clock reaches the end
// of its run time or its host process has ended; update() brings such processes to their end. The module files of a running
// process are in use: they cannot be deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

class Machine;

struct ProcessModule {
  std::string path;  // full path; the first module of a process is its image
  ULONG_PTR base = 0;
  DWORD size = 0x10000;
};

struct ProcessThread {
  DWORD id = 0;
  LONG base_priority = 8;
};

struct Process {
  DWORD id = 0;
  DWORD parent_id = 0;
  std::string user_sid;       // the account it runs as ("S-1-5-18" for the system)
  std::vector<ProcessModule> modules;  // the image first
  std::vector<ProcessThread> threads;
  std::optional<DWORD> exit_code;      // set once it has ended
  std::optional<std::uint64_t> ends_at_ms;  // a program that ends by itself at this clock time
  DWORD planned_exit_code = 0;
  bool elevated = false;  // runs with an administrator's full token
  int host_pid = 0;       // a host program's process (see programs.h), in the process that started it; not saved

  bool running() const { return !exit_code; }
  const std::string& image_path() const { return modules.front().path; }
};

// The shell (explorer.exe) of the process user, from which the user starts programs.
inline constexpr DWORD kShellProcessId = 1240;

class Processes {
 public:
  // Adds a process; a zero id, zero thread ids and zero module bases are given out. A process
  // without threads gets one. Returns the process's id.
  DWORD add(Process process);
  Process* find(DWORD id);
  const std::vector<Process>& all() const { return processes_; }
  std::vector<Process>& all() { return processes_; }

  // Ends the processes whose run time is over at `now_ms`.
  void update(std::uint64_t now_ms);
  // Ends a running process with this exit code; false when it is not running.
  bool terminate(DWORD id, DWORD exit_code);
  // A running process has this file loaded (full path, any case).
  bool image_in_use(std::string_view full) const;
  // The process whose thread has this id; null when none.
  Process* find_by_thread(DWORD thread_id);

  DWORD new_thread_id() { return next_thread_id_ += 4; }

 private:
  std::vector<Process> processes_;
  DWORD next_id_ = 1500;
  DWORD next_thread_id_ = 2000;
};

// Brings the processes, the records of program runs, the services and the devices' waiting changes
// up to the machine's clock. The caller holds the machine lock.
void update_machine_state(Machine& machine);

// The system's own processes of a new machine (System, the session manager, services, explorer for
// the process user, ...).
void add_base_processes(Machine& machine);

}  // namespace winsim
