#pragma once
// The process-status library, loaded from the system folder on first use.

#include <windows.h>

class PsApiWrap {
public:
    // Loads "PsApi.dll" and looks its two entry points up.
    explicit PsApiWrap(int osCode);
    ~PsApiWrap();
    PsApiWrap(const PsApiWrap&) = delete;
    PsApiWrap& operator=(const PsApiWrap&) = delete;

    // Both entry points were found; the calls below need it.
    bool Loaded() const { return enumProcessModules_ != nullptr && getModuleBaseName_ != nullptr; }

    BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed);
    DWORD GetModuleBaseName(HANDLE process, HMODULE module, char* baseName, DWORD size);

private:
    using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
    using GetModuleBaseNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);

    HMODULE module_ = nullptr;
    EnumProcessModulesFn enumProcessModules_ = nullptr;
    GetModuleBaseNameFn getModuleBaseName_ = nullptr;
};
