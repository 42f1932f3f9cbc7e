#include "../api.h"

using namespace winsim;

namespace {
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(LONG_PTR(-1));
}

extern "C" HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }

extern "C" DWORD WINAPI GetCurrentProcessId(void) { return api::machine().process_id(); }

extern "C" DWORD WINAPI GetCurrentThreadId(void) { return this_thread().thread_id; }

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (hObject == kCurrentProcess) return TRUE;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.handles().close(hObject)) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}
