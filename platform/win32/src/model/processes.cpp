/*
 * Keeps the table of simulated processes and moves it forward in time. Ids are handed out when a
 * process is added, and lookups scan the table in order. An exit code comes from a planned end
 * time, from the host child that stands behind the process, or from a terminate call. A machine
 * update refreshes the processes first, then copies their exit codes into the program run records,
 * and then updates services and devices, so these later steps see processes that have just ended.
 */
#include "winsim/processes.h"

#include <algorithm>

#include <sys/wait.h>

#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr ULONG_PTR kImageBase = 0x00400000;
// A host process ended by a signal ends as a Windows program ended by Ctrl+C (STATUS_CONTROL_C_EXIT).
constexpr DWORD kEndedBySignal = 0xC000013A;
constexpr ULONG_PTR kFirstDllBase = 0x10000000;
constexpr ULONG_PTR kDllSpacing = 0x00100000;

}  // namespace

// Ids and threads that are given are kept; zeros and an empty thread list are filled in. Both
// counters are raised to the ids seen, so a generated process id lies above the earlier ones:
// after a highest id of 856 the next one is 860.
DWORD Processes::add(Process process) {
  if (process.id == 0) process.id = next_id_ += 4;
  next_id_ = std::max(next_id_, process.id);
  // Each process in the table has at least one thread, so find_by_thread can reach it.
  if (process.threads.empty()) process.threads.push_back({});
  for (ProcessThread& thread : process.threads) {
    if (thread.id == 0) thread.id = new_thread_id();
    next_thread_id_ = std::max(next_thread_id_, thread.id);
  }
  // Index 0 is the program itself and gets the image base. The DLLs follow by index, so the one at
  // index 1 lands at 0x10100000 and the one at index 2 at 0x10200000. Bases that are already set
  // stay as they are.
  for (size_t i = 0; i < process.modules.size(); ++i)
    if (process.modules[i].base == 0) process.modules[i].base = i == 0 ? kImageBase : kFirstDllBase + i * kDllSpacing;
  processes_.push_back(std::move(process));
  return processes_.back().id;
}

// Ended processes are found too, so callers that need a live one check running() as well.
Process* Processes::find(DWORD id) {
  for (Process& process : processes_)
    if (process.id == id) return &process;
  return nullptr;
}

Process* Processes::find_by_thread(DWORD thread_id) {
  for (Process& process : processes_)
    for (const ProcessThread& thread : process.threads)
      if (thread.id == thread_id) return &process;
  return nullptr;
}

void Processes::update(std::uint64_t now_ms) {
  for (Process& process : processes_) {
    // An ended process is passed over, so its exit code stays and its host child is not waited for
    // again.
    if (!process.running()) continue;
    if (process.ends_at_ms && *process.ends_at_ms <= now_ms) process.exit_code = process.planned_exit_code;
    int status = 0;
    // The pid must be above 0, because waitpid takes 0 or a negative number as a request for other
    // children and would collect their status. WNOHANG makes it return 0 while the child still
    // runs, which leaves the process running. When the planned end and the child's end fall in one
    // update, the child's status wins.
    if (process.host_pid > 0 && waitpid(process.host_pid, &status, WNOHANG) == process.host_pid)
      process.exit_code = WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : kEndedBySignal;
  }
}

// False for an unknown id and for a process that has already ended, whose first exit code is kept.
bool Processes::terminate(DWORD id, DWORD exit_code) {
  Process* process = find(id);
  if (!process || !process->running()) return false;
  process->exit_code = exit_code;
  return true;
}

// Compares full paths, and looks at the DLLs of running processes as well as at their programs.
bool Processes::image_in_use(std::string_view full) const {
  for (const Process& process : processes_)
    if (process.running())
      for (const ProcessModule& module : process.modules)
        if (equal_ignoring_case(module.path, full)) return true;
  return false;
}

void update_machine_state(Machine& machine) {
  const std::uint64_t now = machine.clock().now_ms();
  machine.processes().update(now);
  for (ProgramRunRecord& run : machine.programs().runs()) {
    if (run.exit_code) continue;
    const Process* process = machine.processes().find(run.process_id);
    // A run whose process is not in the table keeps its exit code open.
    if (process && !process->running()) run.exit_code = process->exit_code;
  }
  machine.services().update(machine);
  machine.devices().update(machine);
}

void add_base_processes(Machine& machine) {
  if (!machine.os().is_nt()) return;
  const StandardFolders folders = machine.folders();
  const std::string system = folders.system;
  const std::string ntdll = system + "\\ntdll.dll";
  const std::string kernel32 = system + "\\kernel32.dll";
  struct Base {
    DWORD id;
    DWORD parent;
    std::string image;
    bool system_account;
  };
  const Base bases[] = {
      {4, 0, "System", true},
      {380, 4, system + "\\smss.exe", true},
      {600, 380, system + "\\csrss.exe", true},
      {624, 380, system + "\\winlogon.exe", true},
      {668, 624, system + "\\services.exe", true},
      {680, 624, system + "\\lsass.exe", true},
      {856, 668, system + "\\svchost.exe", true},
      {kShellProcessId, 1220, folders.windows + "\\explorer.exe", false},
  };
  Processes& processes = machine.processes();
  for (const Base& base : bases) {
    Process process;
    process.id = base.id;
    process.parent_id = base.parent;
    process.user_sid = base.system_account ? "S-1-5-18" : machine.accounts().process_account().sid;
    // The image goes in first, because add() gives the first module the image base.
    process.modules.push_back({base.image});
    // Process 4 has no DLLs, and 380 is a native program that loads ntdll.dll without
    // kernel32.dll. The others get both.
    if (base.id != 4) {
      process.modules.push_back({ntdll});
      if (base.id != 380) process.modules.push_back({kernel32});
    }
    processes.add(std::move(process));
  }
}

}  // namespace winsim
