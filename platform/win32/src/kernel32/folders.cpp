// The Windows folders and the WOW64 file-system redirection of the calling thread.
#include "../api.h"

using namespace winsim;

extern "C" UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return api::copy_folder_text(machine.folders().windows, lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return api::copy_folder_text(machine.folders().system, lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.os().x64) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, UINT(0));
  return api::copy_folder_text(machine.folders().system_wow64, lpBuffer, uSize);
}

// The old value is the thread's previous state: null when redirection was on.
extern "C" BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  if (!api::machine().os().x64) return api::fail(ERROR_INVALID_FUNCTION, FALSE);
  if (!OldValue) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  ThreadState& thread = this_thread();
  *OldValue = reinterpret_cast<PVOID>(ULONG_PTR(thread.wow64_redirection_disabled));
  thread.wow64_redirection_disabled = true;
  return TRUE;
}

extern "C" BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OlValue) {
  if (!api::machine().os().x64) return api::fail(ERROR_INVALID_FUNCTION, FALSE);
  this_thread().wow64_redirection_disabled = OlValue != nullptr;
  return TRUE;
}
