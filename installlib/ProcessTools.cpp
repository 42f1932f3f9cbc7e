// Listing the modules and threads of a process into a MyStrings list, and
// ending a process. No bound entry point is needed: kernel32, advapi32 and
// Toolhelp are linked, the process-status library is loaded on first use.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <memory>

#include "InstallManager.h"
#include "MyStrings.h"
#include "Ostools.h"
#include "PsApiWrap.h"

namespace {

constexpr int ModuleEntryLength = 512;  // characters kept of a "MODULE NAME: " entry
constexpr int MaxModuleHandles = 1024;

// Closes a handle when it goes out of scope.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser()
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

bool ListModulesByToolhelp(HANDLE snapshot, MyStrings* out, int max)
{
    MODULEENTRY32 module = {};
    module.dwSize = sizeof(module);
    if (!Module32First(snapshot, &module))
        return false;
    int appended = 0;
    do {
        if (appended >= max || out->Full())
            break;
        char entry[ModuleEntryLength + 1];
        snprintf(entry, sizeof(entry), "MODULE NAME: %s", module.szExePath);
        out->Add(entry);
        ++appended;
    } while (Module32Next(snapshot, &module));
    return true;
}

// Enables or disables one privilege on a token.
bool AdjustPrivilege(HANDLE token, const char* name, bool enable)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr) != FALSE;
}

}  // namespace

// Full paths behind "MODULE NAME: " on Windows Vista, bare module names elsewhere.
bool InstallManager::ListProcessModules(int processId, MyStrings* out, int max)
{
    if (out == nullptr)
        return false;
    if (osCode_ != OsVista32 && osCode_ != OsVista64)
        return ListModulesByPsApi(processId, out, max);

    HandleCloser snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(processId))};
    if (snapshot.handle == INVALID_HANDLE_VALUE)
        return ListModulesByPsApi(processId, out, max);
    return ListModulesByToolhelp(snapshot.handle, out, max);
}

bool InstallManager::ListModulesByPsApi(int processId, MyStrings* out, int max)
{
    if (out == nullptr)
        return false;
    HandleCloser process{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(processId))};
    if (process.handle == nullptr)
        return false;
    if (psApiWrap_ == nullptr)
        psApiWrap_ = std::make_unique<PsApiWrap>(osCode_);
    PsApiWrap* psApi = psApiWrap_.get();
    if (!psApi->Loaded())
        return false;

    HMODULE modules[MaxModuleHandles] = {};
    DWORD needed = 0;
    if (!psApi->EnumProcessModules(process.handle, modules, sizeof(modules), &needed))
        return false;

    int appended = 0;
    for (HMODULE module : modules) {
        if (module == nullptr || appended >= max || out->Full())
            break;
        char name[MAX_PATH] = "<unknown>";
        if (psApi->GetModuleBaseName(process.handle, module, name, sizeof(name)) == 0)
            snprintf(name, sizeof(name), "<unknown>");
        out->Add(name);
        ++appended;
    }
    return true;
}

// True when the process has a thread, also when the list was already full.
bool InstallManager::ListProcessThreads(int processId, MyStrings* out)
{
    if (out == nullptr)
        return false;
    HandleCloser snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
    if (snapshot.handle == INVALID_HANDLE_VALUE)
        return false;

    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    if (!Thread32First(snapshot.handle, &thread))
        return false;
    bool found = false;
    do {
        if (thread.th32OwnerProcessID != static_cast<DWORD>(processId))
            continue;
        found = true;
        char entry[32];
        snprintf(entry, sizeof(entry), "THREAD ID = 0x%08X", static_cast<unsigned>(thread.th32ThreadID));
        if (!out->Add(entry))
            break;
    } while (Thread32Next(snapshot.handle, &thread));
    return found;
}

// The debug privilege is enabled only for the call.
bool InstallManager::KillProcess(int processId, int exitCode)
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    const bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;

    HandleCloser token{nullptr};
    if (nt) {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token.handle))
            return false;
        if (!AdjustPrivilege(token.handle, SE_DEBUG_NAME, true))
            return false;
    }

    bool terminated = false;
    HandleCloser process{OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId))};
    if (process.handle != nullptr)
        terminated = TerminateProcess(process.handle, static_cast<UINT>(exitCode)) != FALSE;

    if (nt)
        AdjustPrivilege(token.handle, SE_DEBUG_NAME, false);
    return terminated;
}
