// Thread tokens. Our threads never impersonate, so no thread has a token of its own.
#include "../api.h"

using namespace winsim;

namespace {
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(LONG_PTR(-2));
}

extern "C" HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }

extern "C" BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD, BOOL, PHANDLE TokenHandle) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.os().is_nt()) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE);
  if (!TokenHandle) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (ThreadHandle != kCurrentThread) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  *TokenHandle = nullptr;
  return api::fail(ERROR_NO_TOKEN, FALSE);
}
