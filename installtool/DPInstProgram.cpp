#include "DPInstProgram.h"

#include <windows.h>

#include "Ostools.h"

AnsiString FindDPInstProgram(const AnsiString& folder, int osCode)
{
    const bool x64 = osCode == OsVista64 || osCode == OsWinXP64;
    const char* const first = x64 ? "DPInstX64.exe" : "DPInst.exe";
    const char* const second = x64 ? "DPInst.exe" : "DPInstX64.exe";
    for (const char* name : {first, second}) {
        if (FileExists(folder + name)) {
            return folder + name;
        }
    }
    return AnsiString();
}

bool IsQuotablePath(const AnsiString& path)
{
    if (path.find('"') == AnsiString::npos) {
        return true;
    }
    OutputDebugStringA(("refused path with a quote: " + path).c_str());
    return false;
}
