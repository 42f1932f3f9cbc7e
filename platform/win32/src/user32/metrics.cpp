#include "../api.h"

using namespace winsim;

// Indexes this machine does not model give 0, as Windows does for an unknown index.
extern "C" int WINAPI GetSystemMetrics(int nIndex) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  switch (nIndex) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CMONITORS: return 1;
    case SM_MEDIACENTER: return machine.os().media_center ? 1 : 0;
    case SM_SERVERR2: return 0;
    default: return 0;
  }
}
