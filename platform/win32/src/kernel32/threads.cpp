// Threads of the running program. CreateThread starts a host thread that takes its Windows thread
// id, tells the modules loaded from the drive that it starts, runs its start routine, tells them
// that it ends and then signals its handle with the routine's result as exit code. While it runs
// outside a wait, virtual time stands still (see winsim/clock.h).
#include <algorithm>
#include <memory>
#include <thread>

#include "../process_objects.h"
#include "module_entry.h"

using namespace winsim;

namespace {

// DLL_THREAD_ATTACH in load order, DLL_THREAD_DETACH in reverse order, on the calling thread; a
// module that called DisableThreadLibraryCalls hears nothing.
void notify_modules(Machine& machine, DWORD reason) {
  auto guard = machine.lock();
  std::vector<Module*> modules = machine.modules().loaded_images();
  if (reason == DLL_THREAD_DETACH) std::reverse(modules.begin(), modules.end());
  for (Module* module : modules)
    if (module->thread_calls) api::call_module_entry(*module, reason);
}

}  // namespace

// Only an immediate start is modelled: a suspended thread (CREATE_SUSPENDED) is refused.
extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) return api::fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  if (dwCreationFlags & ~DWORD(STACK_SIZE_PARAM_IS_A_RESERVATION))
    return api::fail(ERROR_NOT_SUPPORTED, HANDLE(nullptr));
  std::shared_ptr<Machine> machine = current_machine_ptr();
  auto guard = machine->lock();
  auto object = std::make_shared<ThreadObject>();
  object->process_id = machine->process_id();
  object->thread_id = new_thread_id();
  object->program_thread = std::make_shared<ProgramThread>();
  const HANDLE handle = machine->handles().add(object, THREAD_ALL_ACCESS);
  object->program_thread->clock.start();
  std::thread([machine, state = object->program_thread, id = object->thread_id, lpStartAddress, lpParameter] {
    this_thread().thread_id = id;
    state->clock.attach();
    notify_modules(*machine, DLL_THREAD_ATTACH);
    const DWORD exit_code = lpStartAddress(lpParameter);
    notify_modules(*machine, DLL_THREAD_DETACH);
    state->clock.leave();
    auto guard = machine->lock();
    state->exit_code = exit_code;
  }).detach();
  if (lpThreadId) *lpThreadId = object->thread_id;
  api::set_error(ERROR_SUCCESS);
  return handle;
}

// A thread of another process has the exit code of its process.
extern "C" BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  auto thread = machine.handles().get<ThreadObject>(hThread);
  if (!thread) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpExitCode) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::optional<DWORD> exit_code;
  if (thread->program_thread) {
    exit_code = thread->program_thread->exit_code;
  } else if (const Process* process = machine.processes().find(thread->process_id)) {
    exit_code = process->exit_code;
  }
  *lpExitCode = exit_code.value_or(STILL_ACTIVE);
  return TRUE;
}

void winsim::stop_thread_clock_waits(HANDLE thread) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto object = machine.handles().get<ThreadObject>(thread);
  if (object && object->program_thread) object->program_thread->clock.stop();
}
