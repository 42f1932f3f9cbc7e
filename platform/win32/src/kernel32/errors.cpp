#include "../api.h"

using namespace winsim;

extern "C" DWORD WINAPI GetLastError(void) { return this_thread().last_error; }

extern "C" void WINAPI SetLastError(DWORD dwErrCode) { this_thread().last_error = dwErrCode; }
