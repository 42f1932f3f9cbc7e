// Kernel objects of processes: process and thread handles, Tool Help snapshots, and the start of a
// simulated program that CreateProcessA, ShellExecuteExA and CreateProcessWithLogonW share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tlhelp32.h>

#include "api.h"

namespace winsim {

struct ProcessObject : KernelObject {
  DWORD process_id = 0;
};

// A thread that the running program started (CreateThread); guarded by the machine lock.
struct ProgramThread {
  std::optional<DWORD> exit_code;  // set once it has ended
  ClockThread clock;                // its part in the machine's time
};

struct ThreadObject : KernelObject {
  DWORD process_id = 0;
  DWORD thread_id = 0;
  std::shared_ptr<ProgramThread> program_thread;  // null for a thread of another process
};

struct SnapshotObject : KernelObject {
  std::vector<PROCESSENTRY32> processes;
  std::vector<THREADENTRY32> threads;
  std::vector<MODULEENTRY32> modules;
  size_t next_process = 0;
  size_t next_thread = 0;
  size_t next_module = 0;
};

}  // namespace winsim

namespace winsim::api {

// The process behind a process or thread handle (GetCurrentProcess() included), with the
// handle's access; nullopt for any other handle.
std::optional<DWORD> process_of_handle(Machine& machine, HANDLE handle, DWORD* access = nullptr);

// Waits until one (or all) of the processes or program threads behind the handles has ended, on
// the machine clock.
// Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED (with the last error).
DWORD wait_for_processes(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds);

struct ProgramStart {
  std::string application;   // may be empty: the program is the command line's first word
  std::string command_line;
  std::string verb;          // ShellExecuteExA's verb
  std::string current_directory;  // empty: the caller's
  const Account* account = nullptr;  // null: the process user
  bool elevated = false;
};

struct StartedProgram {
  DWORD error = ERROR_SUCCESS;
  DWORD process_id = 0;
  DWORD thread_id = 0;
};

// Starts a simulated program (see winsim/programs.h). Call with the machine lock held.
StartedProgram start_program(Machine& machine, const ProgramStart& start);
// Hands out the process and thread handles of a started program.
void fill_process_information(Machine& machine, const StartedProgram& started, LPPROCESS_INFORMATION information);

}  // namespace winsim::api
