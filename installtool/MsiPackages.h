// Windows Installer packages beside an INF file: every *.msi of its folder and subfolders, each
// handed to msiexec of the system folder, one after the other.
#pragma once

#include <vcl/SysUtils.h>

// action: "/i" installs, "/x" removes; silent adds "/quiet". True when msiexec succeeded for every
// package (exit code 0, or 3010 and 1641, which also ask for a restart and set *needReboot to 1; a
// removal also takes 1605, a package that is not installed).
bool RunMsiexecForPackages(const AnsiString& infPath, const char* action, bool silent, int* needReboot);
