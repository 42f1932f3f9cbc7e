// Which DPInst program a driver package's folder brings: the 64-bit one first on 64-bit Windows.
#pragma once

#include <vcl/SysUtils.h>

// folder ends with its backslash; empty when it holds neither DPInst.exe nor DPInstX64.exe.
AnsiString FindDPInstProgram(const AnsiString& folder, int osCode);

// A path that can stand in double quotes on a command line.
bool IsQuotablePath(const AnsiString& path);
