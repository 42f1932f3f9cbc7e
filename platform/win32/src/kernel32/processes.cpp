// Opening, ending and querying processes.
#include "../process_objects.h"

using namespace winsim;

namespace {

constexpr DWORD kQueryRights = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

// Another user's processes and the system's open only with SeDebugPrivilege enabled.
bool may_open(Machine& machine, const Process& process) {
  const TokenState& token = machine.process_token();
  return process.user_sid == token.user_sid || token.enabled(SE_DEBUG_NAME);
}

}  // namespace

namespace winsim::api {

std::optional<DWORD> process_of_handle(Machine& machine, HANDLE handle, DWORD* access) {
  if (handle == GetCurrentProcess()) {
    if (access) *access = PROCESS_ALL_ACCESS;
    return machine.process_id();
  }
  if (auto process = machine.handles().get<ProcessObject>(handle, access)) return process->process_id;
  if (auto thread = machine.handles().get<ThreadObject>(handle, access)) return thread->process_id;
  return std::nullopt;
}

}  // namespace winsim::api

extern "C" HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  if (dwProcessId != machine.process_id()) {
    Process* process = machine.processes().find(dwProcessId);
    if (!process || !process->running()) return api::fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    if (!may_open(machine, *process)) return api::fail(ERROR_ACCESS_DENIED, HANDLE(nullptr));
  }
  auto object = std::make_shared<ProcessObject>();
  object->process_id = dwProcessId;
  return machine.handles().add(object, dwDesiredAccess);
}

extern "C" BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  DWORD access = 0;
  auto object = machine.handles().get<ProcessObject>(hProcess, &access);
  if (!object) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(access & PROCESS_TERMINATE)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  // The running program is not ended through the machine; an ended process cannot end again.
  if (!machine.processes().terminate(object->process_id, uExitCode)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  update_machine_state(machine);
  return TRUE;
}

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  DWORD access = 0;
  std::optional<DWORD> id = api::process_of_handle(machine, hProcess, &access);
  if (!id || machine.handles().get<ThreadObject>(hProcess)) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(access & kQueryRights)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!lpExitCode) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const Process* process = machine.processes().find(*id);
  *lpExitCode = process && process->exit_code ? *process->exit_code : STILL_ACTIVE;
  return TRUE;
}

extern "C" DWORD WINAPI GetProcessId(HANDLE Process) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  std::optional<DWORD> id = api::process_of_handle(machine, Process);
  if (!id || machine.handles().get<ThreadObject>(Process)) return api::fail(ERROR_INVALID_HANDLE, DWORD(0));
  return *id;
}
