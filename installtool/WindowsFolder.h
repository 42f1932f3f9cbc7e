// Paths in the Windows folder.
#pragma once

#include <vcl/SysUtils.h>

// The Windows folder without a trailing backslash; empty when it cannot be read.
AnsiString WindowsFolder();

// The Windows folder followed by the path ("\system32\drivers\x.sys"); empty when the folder
// cannot be read.
AnsiString UnderWindowsFolder(const AnsiString& path);
