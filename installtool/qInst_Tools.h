// The entry of the install tool.
#pragma once

#include <windows.h>

extern HINSTANCE HInstance;

// Decides whether this process may install drivers, starts the program again elevated or under
// another account when it may not, parses the parameters and runs the main window until it closes.
// Gives 0; the usage box and a silent run whose job failed or never started give 1, and a silent
// run that started the program again waits for it and gives its exit code.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
