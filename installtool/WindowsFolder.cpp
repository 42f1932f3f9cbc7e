#include "WindowsFolder.h"

#include <windows.h>

AnsiString WindowsFolder()
{
    char folder[1024] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? AnsiString(folder, length) : AnsiString();
}

AnsiString UnderWindowsFolder(const AnsiString& path)
{
    const AnsiString windows = WindowsFolder();
    return windows.empty() ? AnsiString() : windows + path;
}
