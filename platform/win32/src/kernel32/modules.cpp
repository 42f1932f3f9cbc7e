// Modules of the running program.
#include <cstring>

#include "../api.h"

using namespace winsim;

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName) return api::fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = machine.modules().find(lpLibFileName);
  if (!module) return api::fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  ++module->load_count;
  return module->handle;
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpModuleName) return machine.modules().program().handle;
  Module* module = machine.modules().find(lpModuleName);
  if (!module || module->load_count == 0) return api::fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  return module->handle;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = machine.modules().find(hModule);
  if (!module || module->load_count == 0) return api::fail(ERROR_MOD_NOT_FOUND, FARPROC(nullptr));
  // Names only: an ordinal (a value below 0x10000) names no export here.
  if (reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) return api::fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  auto it = module->exports.find(lpProcName);
  if (it == module->exports.end()) return api::fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  return it->second;
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = machine.modules().find(hLibModule);
  if (!module || module->load_count == 0) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (module->load_count > 1 || !module->static_link) --module->load_count;
  return TRUE;
}

// A name that does not fit is cut to nSize characters: with a zero and ERROR_INSUFFICIENT_BUFFER
// from Vista on, without a zero on older Windows.
extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = hModule ? machine.modules().find(hModule) : &machine.modules().program();
  if (!module || module->load_count == 0) return api::fail(ERROR_MOD_NOT_FOUND, DWORD(0));
  if (!lpFilename && nSize) return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  const std::string& path = module->path;
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    api::set_error(ERROR_SUCCESS);
    return DWORD(path.size());
  }
  if (nSize == 0) return api::fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  if (machine.os().is_vista_or_later()) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    return api::fail(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  std::memcpy(lpFilename, path.data(), nSize);
  api::set_error(ERROR_SUCCESS);
  return nSize;
}
