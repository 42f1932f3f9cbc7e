#include "../api.h"

using namespace winsim;

// What fell due while the thread slept happens before it goes on.
extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
  Machine& machine = api::machine();
  machine.clock().sleep(dwMilliseconds);
  auto guard = machine.lock();
  update_machine_state(machine);
}

extern "C" DWORD WINAPI GetTickCount(void) { return DWORD(api::machine().clock().now_ms()); }
