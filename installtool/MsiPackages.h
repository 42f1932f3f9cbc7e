// Windows Installer packages beside an INF file: every *.msi of its folder and subfolders, each
// handed to msiexec of the system folder, one after the other.
#pragma once

#include <vcl/SysUtils.h>

// action: "/i" installs, "/x" removes; silent adds "/quiet".
void RunMsiexecForPackages(const AnsiString& infPath, const char* action, bool silent);
