#include <cstdio>

#include <windows.h>

#include "InstallGlobal.h"

std::string ReportLastError(std::string& out, const char* stepName)
{
    const DWORD code = GetLastError();
    char* message = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0x0400,
                       reinterpret_cast<LPSTR>(&message), 0, nullptr);

    char line[512];
    std::snprintf(line, sizeof(line), "%s failed with error %d: %s", stepName, static_cast<int>(code),
                  length != 0 && message != nullptr ? message : "");
    OutputDebugStringA(line);
    if (message != nullptr)
        LocalFree(message);
    out = line;
    return out;
}
