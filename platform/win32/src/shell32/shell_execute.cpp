// Starting a program through the shell. Verbs "open" and "runas" (run elevated) start programs;
// documents and other verbs have no association on this machine.
#include <shellapi.h>

#include "../process_objects.h"

using namespace winsim;

namespace {

constexpr ULONG_PTR kStarted = 42;  // any instance value above 32 means success

struct ShellResult {
  ULONG_PTR instance = kStarted;
  DWORD error = ERROR_SUCCESS;
  DWORD process_id = 0;
};

ShellResult shell_start(Machine& machine, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory) {
  const std::string verb_text = verb ? verb : "";
  const bool runas = equal_ignoring_case(verb_text, "runas");
  if (!verb_text.empty() && !runas && !equal_ignoring_case(verb_text, "open"))
    return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  if (!file || !*file) return {SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
  api::ProgramStart start;
  start.application = file;
  start.command_line = "\"" + std::string(file) + "\"";
  if (parameters && *parameters) start.command_line += std::string(" ") + parameters;
  start.verb = verb_text;
  if (directory && *directory) {
    api::Path path = api::resolve_path(machine, directory);
    if (path.full.empty() || !machine.files().exists(path.full)) return {SE_ERR_PNF, ERROR_PATH_NOT_FOUND};
    start.current_directory = path.full;
  }
  const Accounts& accounts = machine.accounts();
  if (runas && machine.uac_enabled() && !accounts.elevated) {
    // User Account Control asks the person at the machine first.
    start.account = accounts.answer_elevation_prompt();
    machine.log().write(std::string("User Account Control: ") + file +
                        (start.account ? " runs elevated as " + start.account->name : " declined"));
    if (!start.account) return {SE_ERR_ACCESSDENIED, ERROR_CANCELLED};
    start.elevated = true;
  } else {
    // Without UAC, "runas" asks for an administrator's rights: an administrator's program has them.
    start.elevated = runas ? accounts.process_account().administrator : accounts.elevated || !machine.uac_enabled();
  }
  const api::StartedProgram started = api::start_program(machine, start);
  if (started.error == ERROR_FILE_NOT_FOUND) return {SE_ERR_FNF, started.error};
  if (started.error == ERROR_BAD_EXE_FORMAT) return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  if (started.error != ERROR_SUCCESS) return {SE_ERR_ACCESSDENIED, started.error};
  return {kStarted, ERROR_SUCCESS, started.process_id};
}

}  // namespace

extern "C" BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo) {
  if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA)) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  pExecInfo->hProcess = nullptr;
  const ShellResult result =
      shell_start(machine, pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters, pExecInfo->lpDirectory);
  pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(result.instance);
  if (result.error != ERROR_SUCCESS) return api::fail(result.error, FALSE);
  if (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) {
    auto process = std::make_shared<ProcessObject>();
    process->process_id = result.process_id;
    pExecInfo->hProcess = machine.handles().add(process, PROCESS_ALL_ACCESS);
  }
  return TRUE;
}

extern "C" HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                          LPCSTR lpDirectory, INT) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const ShellResult result = shell_start(machine, lpOperation, lpFile, lpParameters, lpDirectory);
  if (result.error != ERROR_SUCCESS) api::set_error(result.error);
  return reinterpret_cast<HINSTANCE>(result.instance);
}
