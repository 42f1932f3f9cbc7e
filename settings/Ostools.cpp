#include "Ostools.h"

#include <windows.h>

#include <atomic>

#include <vcl/Registry.h>

namespace {

struct OsVersion {
    int code;
    int bits;
};

// GetProcAddress gives a generic entry point; cast it through the one
// function type that converts to every other without a warning.
template <typename Function>
Function EntryPoint(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);
using GetSystemWow64DirectoryAFunction = UINT(WINAPI*)(LPSTR, UINT);
using Wow64DisableWow64FsRedirectionFunction = BOOL(WINAPI*)(PVOID*);
using Wow64RevertWow64FsRedirectionFunction = BOOL(WINAPI*)(PVOID);

bool IsNative64Bit()
{
    auto getNativeSystemInfo = EntryPoint<GetNativeSystemInfoFunction>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"));
    if (getNativeSystemInfo == nullptr) {
        return false;
    }
    SYSTEM_INFO info = {};
    getNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

OsVersion NtVersion(const OSVERSIONINFOEXA& info)
{
    if (info.dwMajorVersion <= 4) {
        return {OsWinNT4, 32};
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0) {
        return {OsWin2000, 32};
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) {
        return {OsWinXP32, 32};
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 2) {
        return {OsWinXP64, 64};
    }
    // Windows 7 and later install drivers as Vista does; a 64-bit one needs the 64-bit installers.
    if (info.dwMajorVersion >= 6) {
        return IsNative64Bit() ? OsVersion{OsVista64, 64} : OsVersion{OsVista32, 32};
    }
    return {OsOther, 32};
}

OsVersion Win9xVersion(const OSVERSIONINFOEXA& info)
{
    if (info.dwMajorVersion != 4) {
        return {OsOther, 32};
    }
    switch (info.dwMinorVersion) {
    case 0:
        return {OsWin95, 32};
    case 10:
        return {info.szCSDVersion[1] == 'A' ? OsWin98SE : OsWin98, 32};
    case 90:
        return {OsWinMe, 32};
    default:
        return {OsOther, 32};
    }
}

OsVersion ComputeOsVersion()
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
            return {OsOther, 32};
        }
    }
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return Win9xVersion(info);
    case VER_PLATFORM_WIN32_NT:
        return NtVersion(info);
    default:
        return {OsOther, 32};
    }
}

// The first caller computes it; a failed computation is kept too (until
// ResetOsCache). The code is stored after the bits, so a code read as known
// comes with its bits; 0 (no OS code) marks it unknown.
std::atomic<int> cachedCode{0};
std::atomic<int> cachedBits{0};

OsVersion CachedOsVersion()
{
    if (const int code = cachedCode.load(); code != 0) {
        return {code, cachedBits.load()};
    }
    const OsVersion version = ComputeOsVersion();
    cachedBits.store(version.bits);
    cachedCode.store(version.code);
    return version;
}

GetSystemWow64DirectoryAFunction getSystemWow64DirectoryA = nullptr;
Wow64DisableWow64FsRedirectionFunction wow64DisableWow64FsRedirection = nullptr;
Wow64RevertWow64FsRedirectionFunction wow64RevertWow64FsRedirection = nullptr;

PVOID redirectionState = nullptr;
bool redirectionDisabled = false;

bool Wow64FunctionsLoaded()
{
    return getSystemWow64DirectoryA != nullptr && wow64DisableWow64FsRedirection != nullptr &&
           wow64RevertWow64FsRedirection != nullptr;
}

}  // namespace

void ResetOsCache()
{
    cachedCode.store(0);
    getSystemWow64DirectoryA = nullptr;
    wow64DisableWow64FsRedirection = nullptr;
    wow64RevertWow64FsRedirection = nullptr;
    redirectionState = nullptr;
    redirectionDisabled = false;
}

int GetOsCode()
{
    int bits = 32;
    return GetOsCodeAndBits(&bits);
}

int GetOsCodeAndBits(int* bits)
{
    const OsVersion version = CachedOsVersion();
    if (bits != nullptr) {
        *bits = version.bits;
    }
    return version.code;
}

bool IsMediaCenter()
{
    return GetSystemMetrics(SM_MEDIACENTER) != 0;
}

bool IsUacEnabled()
{
    const int code = GetOsCode();
    if (code != OsVista32 && code != OsVista64) {
        return false;
    }
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System")) {
        return false;
    }
    const char* const name = "EnableLUA";
    return registry.ValueExists(name) && registry.GetDataType(name) == rdInteger && registry.ReadInteger(name) == 1;
}

void RebootComputer()
{
    switch (GetOsCode()) {
    case OsWinNT4:
    case OsWin2000:
    case OsWinXP32:
    case OsWinXP64:
    case OsVista32:
    case OsVista64: {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            TOKEN_PRIVILEGES privileges = {};
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
                AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
            }
            CloseHandle(token);
        }
        break;
    }
    default:
        break;
    }
    ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0);
}

void LoadWow64Functions()
{
    OutputDebugStringA("**********************************");
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (getSystemWow64DirectoryA == nullptr) {
        getSystemWow64DirectoryA =
            EntryPoint<GetSystemWow64DirectoryAFunction>(GetProcAddress(kernel32, "GetSystemWow64DirectoryA"));
    }
    if (wow64DisableWow64FsRedirection == nullptr) {
        wow64DisableWow64FsRedirection = EntryPoint<Wow64DisableWow64FsRedirectionFunction>(
            GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection"));
    }
    if (wow64RevertWow64FsRedirection == nullptr) {
        wow64RevertWow64FsRedirection = EntryPoint<Wow64RevertWow64FsRedirectionFunction>(
            GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection"));
    }
}

bool myWow64DisableWow64FsRedirection()
{
    LoadWow64Functions();
    if (!Wow64FunctionsLoaded() || redirectionDisabled) {
        return false;
    }
    if (!wow64DisableWow64FsRedirection(&redirectionState)) {
        return false;
    }
    redirectionDisabled = true;
    OutputDebugStringA("****myWow64DisableWow64FsRedirection OK****");
    return true;
}

void myGetSystemWow64DirectoryA(char* buffer, unsigned size)
{
    LoadWow64Functions();
    if (Wow64FunctionsLoaded()) {
        OutputDebugStringA("****myGetSystemWow64DirectoryA****");
        getSystemWow64DirectoryA(buffer, size);
    }
}

void myWow64RevertWow64FsRedirection()
{
    LoadWow64Functions();
    if (Wow64FunctionsLoaded() && redirectionDisabled) {
        OutputDebugStringA("****myWow64RevertWow64FsRedirection****");
        wow64RevertWow64FsRedirection(redirectionState);
        redirectionDisabled = false;
        redirectionState = nullptr;
    }
}
