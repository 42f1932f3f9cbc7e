#include "ModuleUsers.h"

#include <memory>

#include <tlhelp32.h>

#include "CriticalProcesses.h"
#include "qInstallDll.h"

namespace {

const char* const ModuleEntryPrefix = "MODULE NAME: ";

AnsiString FileNameOfEntry(const AnsiString& entry)
{
    AnsiString path = entry;
    if (path.rfind(ModuleEntryPrefix, 0) == 0) {
        path = path.substr(AnsiString(ModuleEntryPrefix).size());
    }
    const size_t slash = path.find_last_of("\\/");
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

bool SameName(const AnsiString& a, const AnsiString& b)
{
    return UpperCase(a) == UpperCase(b);
}

AnsiString DebugLine(const char* format, const AnsiString& entry)
{
    AnsiString line = format;
    const size_t at = line.find("%s");
    if (at != AnsiString::npos) {
        line.replace(at, 2, UpperCase(entry));
    }
    return line;
}

}  // namespace

bool IsModuleOf(const ModuleUserRule& rule, const AnsiString& entry)
{
    const AnsiString fileName = FileNameOfEntry(entry);
    const size_t dot = fileName.rfind('.');
    const AnsiString stem = dot == AnsiString::npos ? fileName : fileName.substr(0, dot);
    for (const char* name : rule.names) {
        const bool bare = AnsiString(name).find('.') == AnsiString::npos;
        if (SameName(fileName, name) || (bare && SameName(stem, name))) {
            return true;
        }
    }
    return false;
}

bool IsProtectedProcess(DWORD processId, const AnsiString& exeFile)
{
    if (processId == 0 || processId == GetCurrentProcessId()) {
        return true;
    }
    return IsCriticalProcess(ExtractFileName(exeFile).c_str());
}

bool KillModuleUsers(const ModuleUserRule& rule)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof(process);
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process)) {
        if (IsProtectedProcess(process.th32ProcessID, process.szExeFile)) {
            continue;
        }
        // Half a megabyte: kept off the worker's stack.
        auto modules = std::make_unique<MyStrings>();
        const int processId = int(process.th32ProcessID);
        if (!QInstallDll_ListProcessModules(processId, modules.get(), MyStringsMaxCount)) {
            continue;
        }
        for (int m = 0; m < modules->count && m < MyStringsMaxCount; ++m) {
            if (!IsModuleOf(rule, modules->text[m])) {
                continue;
            }
            OutputDebugStringA(DebugLine(rule.debugFormat, modules->text[m]).c_str());
            QInstallDll_KillProcess(processId, 0);
            if (!rule.examineRestAfterKill) {
                break;
            }
        }
    }
    CloseHandle(snapshot);
    return true;
}
