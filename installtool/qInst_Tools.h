// The entry of the install tool.
#pragma once

#include <windows.h>

extern HINSTANCE HInstance;

// Decides whether this process may install drivers, starts the program again elevated or under
// another account when it may not, and parses the parameters. Always gives 0.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
