// Which DPInst program a driver package's folder brings: the 64-bit one first on 64-bit Windows.
#pragma once

#include <vcl/SysUtils.h>

// folder ends with its backslash; empty when it holds neither DPInst.exe nor DPInstX64.exe.
AnsiString FindDPInstProgram(const AnsiString& folder, int osCode);

// Runs DPInst with the arguments and waits for it. Its exit code is its result word 0xWWXXYYZZ:
// WW holds 0x80 when a package failed and 0x40 when a restart is needed, XX counts the failed
// packages, YY the staged ones, ZZ the installed ones. True when it ran and no package failed; a
// restart it asks for sets *needReboot to 1.
bool RunDPInst(const AnsiString& program, const AnsiString& arguments, int* needReboot);

// A path that can stand in double quotes on a command line.
bool IsQuotablePath(const AnsiString& path);
