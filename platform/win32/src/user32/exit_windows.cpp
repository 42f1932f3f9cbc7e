#include "../api.h"

using namespace winsim;

// Recorded, never carried out. On Windows NT it needs SeShutdownPrivilege enabled in the token.
extern "C" BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  ShutdownRecord record{uFlags, dwReason, false, true};
  if (machine.os().is_nt()) {
    record.shutdown_privilege_enabled = machine.process_token().enabled(SE_SHUTDOWN_NAME);
    record.accepted = record.shutdown_privilege_enabled;
  }
  machine.record_shutdown(record);
  if (!record.accepted) return api::fail(ERROR_PRIVILEGE_NOT_HELD, FALSE);
  return TRUE;
}
