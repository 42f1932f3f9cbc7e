#include "PsApiWrap.h"

#include "SystemLibraries.h"

namespace {

// GetProcAddress gives a generic entry point; cast it through the one
// function type that converts to every other without a warning.
template <typename Function>
Function EntryPoint(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

PsApiWrap::PsApiWrap(int osCode)
{
    module_ = LoadSystemLibrary("PsApi.dll", osCode);
    if (module_ == nullptr)
        return;
    enumProcessModules_ = EntryPoint<EnumProcessModulesFn>(GetProcAddress(module_, "EnumProcessModules"));
    getModuleBaseName_ = EntryPoint<GetModuleBaseNameFn>(GetProcAddress(module_, "GetModuleBaseNameA"));
}

PsApiWrap::~PsApiWrap()
{
    if (module_ != nullptr)
        FreeLibrary(module_);
}

BOOL PsApiWrap::EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed)
{
    return enumProcessModules_(process, modules, size, needed);
}

DWORD PsApiWrap::GetModuleBaseName(HANDLE process, HMODULE module, char* baseName, DWORD size)
{
    return getModuleBaseName_(process, module, baseName, size);
}
