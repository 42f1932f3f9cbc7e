#include "DPInstProgram.h"

#include <windows.h>

#include "Execute.h"
#include "Ostools.h"

namespace {

constexpr DWORD DPInstFailedBit = 0x80000000;
constexpr DWORD DPInstRestartBit = 0x40000000;

DWORD FailedPackages(DWORD resultWord)
{
    return (resultWord >> 16) & 0xFF;
}

}  // namespace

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

bool RunDPInst(const AnsiString& program, const AnsiString& arguments, int* needReboot)
{
    int running = 0;
    const DWORD word = DWORD(RunQuotedAndWait(program, arguments, &running, 0));
    if (word == STILL_ACTIVE) {
        return false;  // it did not start
    }
    if (word & DPInstRestartBit) {
        *needReboot = 1;
    }
    return (word & DPInstFailedBit) == 0 && FailedPackages(word) == 0;
}

bool IsQuotablePath(const AnsiString& path)
{
    if (path.find('"') == AnsiString::npos) {
        return true;
    }
    OutputDebugStringA(("refused path with a quote: " + path).c_str());
    return false;
}
