// Ending the processes that have a product's filter or driver modules loaded, so that their files
// can be deleted.
#pragma once

#include <initializer_list>

#include <windows.h>

#include <vcl/SysUtils.h>

struct ModuleUserRule {
    // Module file names, any case; a name without an extension stands for that name with any one.
    std::initializer_list<const char*> names;
    // Debugger line of a hit: "%s" stands for the upper-cased module entry.
    const char* debugFormat;
    // After a kill: true looks at the process's further entries (each hit asks again to end it),
    // false goes on with the next process.
    bool examineRestAfterKill;
};

// The entry's module file name (a listing gives bare names or "MODULE NAME: " and a full path)
// is one of the rule's names.
bool IsModuleOf(const ModuleUserRule& rule, const AnsiString& entry);

// The system's own processes and this one are never ended.
bool IsProtectedProcess(DWORD processId, const AnsiString& exeFile);

// Walks the running processes and ends every one, but the protected ones, that has one of the
// rule's modules loaded; false when the processes cannot be listed.
bool KillModuleUsers(const ModuleUserRule& rule);
