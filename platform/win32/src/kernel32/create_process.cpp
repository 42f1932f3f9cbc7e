// Starting programs.
#include "../process_objects.h"

using namespace winsim;

namespace winsim::api {

// Hands out the process and thread handles of a started program.
void fill_process_information(Machine& machine, const StartedProgram& started, LPPROCESS_INFORMATION information) {
  auto process = std::make_shared<ProcessObject>();
  process->process_id = started.process_id;
  auto thread = std::make_shared<ThreadObject>();
  thread->process_id = started.process_id;
  thread->thread_id = started.thread_id;
  information->hProcess = machine.handles().add(process, PROCESS_ALL_ACCESS);
  information->hThread = machine.handles().add(thread, THREAD_ALL_ACCESS);
  information->dwProcessId = started.process_id;
  information->dwThreadId = started.thread_id;
}

}  // namespace winsim::api

extern "C" BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                                      LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR lpCurrentDirectory,
                                      LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::ProgramStart start;
  start.application = lpApplicationName ? lpApplicationName : "";
  start.command_line = lpCommandLine ? lpCommandLine : "\"" + start.application + "\"";
  if (lpCurrentDirectory) {
    api::Path directory = api::resolve_path(machine, lpCurrentDirectory);
    if (directory.full.empty() || !machine.files().exists(directory.full))
      return api::fail(ERROR_DIRECTORY, FALSE);
    start.current_directory = directory.full;
  }
  start.elevated = machine.accounts().elevated || !machine.uac_enabled();
  const api::StartedProgram started = api::start_program(machine, start);
  if (started.error != ERROR_SUCCESS) return api::fail(started.error, FALSE);
  api::fill_process_information(machine, started, lpProcessInformation);
  return TRUE;
}
