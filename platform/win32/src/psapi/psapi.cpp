// The process status functions: processes and their modules, read through process handles.
#include <cstring>

#include <psapi.h>

#include "../process_objects.h"

using namespace winsim;

namespace {

constexpr DWORD kReadRights = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The modules of the process behind a handle opened for reading; nullopt (error set) otherwise.
std::optional<std::vector<ProcessModule>> modules_of(Machine& machine, HANDLE process_handle) {
  update_machine_state(machine);
  DWORD access = 0;
  std::optional<DWORD> id = api::process_of_handle(machine, process_handle, &access);
  if (!id || machine.handles().get<ThreadObject>(process_handle)) return api::fail(ERROR_INVALID_HANDLE, std::nullopt);
  if ((access & kReadRights) != kReadRights) return api::fail(ERROR_ACCESS_DENIED, std::nullopt);
  std::vector<ProcessModule> modules;
  if (*id == machine.process_id()) {
    for (const Module* module : machine.modules().loaded())
      modules.push_back({module->path, reinterpret_cast<ULONG_PTR>(module->handle), 0x10000});
    return modules;
  }
  const Process* process = machine.processes().find(*id);
  // An ended process has no memory left to read.
  if (!process || !process->running()) return api::fail(ERROR_PARTIAL_COPY, std::nullopt);
  return process->modules;
}

// Copies a text the way GetModuleBaseNameA does: cut to the buffer, with its zero; returns the
// characters copied.
DWORD copy_name(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return api::fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  const DWORD length = std::min<DWORD>(DWORD(text.size()), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

DWORD module_text(HANDLE process, HMODULE module, LPSTR buffer, DWORD size, bool base_name) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  std::optional<std::vector<ProcessModule>> modules = modules_of(machine, process);
  if (!modules) return 0;
  for (const ProcessModule& entry : *modules) {
    if (module && reinterpret_cast<HMODULE>(entry.base) != module) continue;
    return copy_name(base_name ? file_name_of(entry.path) : entry.path, buffer, size);
  }
  return api::fail(ERROR_INVALID_HANDLE, DWORD(0));
}

}  // namespace

extern "C" BOOL WINAPI EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpidProcess || !lpcbNeeded) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  update_machine_state(machine);
  std::vector<DWORD> ids;
  for (const Process& process : machine.processes().all())
    if (process.running()) ids.push_back(process.id);
  ids.push_back(machine.process_id());
  const size_t fits = std::min<size_t>(ids.size(), cb / sizeof(DWORD));
  std::memcpy(lpidProcess, ids.data(), fits * sizeof(DWORD));
  *lpcbNeeded = DWORD(fits * sizeof(DWORD));
  return TRUE;
}

extern "C" BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpcbNeeded) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::optional<std::vector<ProcessModule>> modules = modules_of(machine, hProcess);
  if (!modules) return FALSE;
  *lpcbNeeded = DWORD(modules->size() * sizeof(HMODULE));
  const size_t fits = lphModule ? std::min<size_t>(modules->size(), cb / sizeof(HMODULE)) : 0;
  for (size_t i = 0; i < fits; ++i) lphModule[i] = reinterpret_cast<HMODULE>((*modules)[i].base);
  return TRUE;
}

extern "C" DWORD WINAPI GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName, DWORD nSize) {
  return module_text(hProcess, hModule, lpBaseName, nSize, true);
}

extern "C" DWORD WINAPI GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  return module_text(hProcess, hModule, lpFilename, nSize, false);
}
