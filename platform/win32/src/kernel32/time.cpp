#include "../api.h"

using namespace winsim;

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) { api::machine().clock().sleep(dwMilliseconds); }

extern "C" DWORD WINAPI GetTickCount(void) { return DWORD(api::machine().clock().now_ms()); }
