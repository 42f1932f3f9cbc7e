// The administrator test of start-up: may this process load drivers?
#pragma once

#include <windows.h>

// The process token holds SeLoadDriverPrivilege, enabled or enabled here.
bool HasLoadDriverPrivilege();
// Enables (or disables) the named privilege in the token.
bool EnableTokenPrivilege(HANDLE token, const char* privilegeName, bool enable);
