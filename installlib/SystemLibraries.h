#pragma once
// System libraries are loaded by their full path in the system folder, so a
// DLL of the same name in the program's folder is never taken instead.

#include <windows.h>

// Loads "Setupapi.dll" (any system library) from the folder of the 32-bit
// system libraries: SysWOW64 on 64-bit Windows, else the system folder.
HMODULE LoadSystemLibrary(const char* fileName, int osCode);
