#include "../api.h"

using namespace winsim;

extern "C" void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString) api::machine().log().write(lpOutputString);
}
