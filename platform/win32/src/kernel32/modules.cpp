// Modules of the running program: the system DLLs, and the modules LoadLibraryA loads from the
// machine's drive through the module table (winsim/modules.h).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <system_error>

#include "../api.h"
#include "model/host_files.h"
#include "module_entry.h"

using namespace winsim;

namespace {

// "setupapi" -> "setupapi.dll"; a trailing dot means "no extension".
std::string with_extension(std::string name) {
  const size_t slash = name.find_last_of("\\/");
  const std::string file = name.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!file.empty() && file.back() == '.') name.pop_back();
  else if (file.find('.') == std::string::npos) name += ".dll";
  return name;
}

// Where Windows looks for a DLL named without a folder (safe search mode): the program's folder,
// the system folder (SysWOW64 for a 32-bit process on 64-bit Windows), the 16-bit system folder,
// the Windows folder, the current folder.
std::vector<std::string> search_folders(Machine& machine) {
  const StandardFolders folders = machine.folders();
  return {parent_path(machine.program_path()),
          folders.system_wow64.empty() ? folders.system : folders.system_wow64,
          folders.windows + "\\system", folders.windows, machine.current_directory};
}

constexpr char kCopies[] = "loaded-modules";

// Copies a host image as `name` into the folder of module copies of the machine folder, which is
// reached through no link; an entry of that name (a copy an ended process left, a planted link) is
// replaced, never written through.
bool copy_image(const std::filesystem::path& image, const std::filesystem::path& folder, const std::string& name) {
  if (::mkdir((folder / kCopies).c_str(), 0755) != 0 && errno != EEXIST) return false;
  const Descriptor copies = open_or_tell(folder, kCopies, O_RDONLY | O_DIRECTORY);
  const Descriptor in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  const std::optional<std::string> bytes = in ? read_whole(in) : std::nullopt;
  if (!copies || !bytes) return false;
  ::unlinkat(copies.get(), name.c_str(), 0);
  const Descriptor out(::openat(copies.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
  return out && write_whole(out.get(), *bytes);
}

// Loads the host image of a file of the drive as its own instance: a private copy under the machine
// folder, so that it shares no globals with the same library linked into the program.
Module* load_image(Machine& machine, const std::string& path) {
  const std::optional<std::filesystem::path> image = machine.modules().host_image(path);
  if (!image) return api::fail(ERROR_BAD_EXE_FORMAT, static_cast<Module*>(nullptr));
  Module& module = machine.modules().add_loaded_image(path);
  const std::string copy = std::to_string(reinterpret_cast<ULONG_PTR>(module.handle)) + "-" + image->filename().string();
  module.host_copy = machine.folder() / kCopies / copy;
  const bool copied = copy_image(*image, machine.folder(), copy);
  // The image stays mapped until the process ends (its copy goes at unload): what a module's static
  // initialisers hand to the rest of the process stays valid.
  if (copied) module.host = dlopen(module.host_copy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module.host) {
    if (copied) machine.log().write(std::string("LoadLibrary: ") + dlerror());
    std::error_code error;
    if (copied) std::filesystem::remove(module.host_copy, error);
    machine.modules().remove(&module);
    return api::fail(ERROR_BAD_EXE_FORMAT, static_cast<Module*>(nullptr));
  }
  module.load_count = 1;
  if (!api::call_module_entry(module, DLL_PROCESS_ATTACH)) {
    api::unload_image(machine, module);
    return api::fail(ERROR_DLL_INIT_FAILED, static_cast<Module*>(nullptr));
  }
  return &module;
}

// The module a name stands for: one the process holds, a system DLL, or a file of the drive, which
// is then loaded (loaded_now).
Module* resolve(Machine& machine, const std::string& requested, bool& loaded_now) {
  const std::string name = with_extension(requested);
  std::vector<std::string> candidates;
  if (name.find_first_of("\\/") != std::string::npos) {
    auto full = full_windows_path(name, machine.current_directory);
    if (!full) return api::fail(ERROR_MOD_NOT_FOUND, static_cast<Module*>(nullptr));
    candidates.push_back(*full);
  } else {
    Module* known = machine.modules().find(name);
    if (known && (known->load_count > 0 || known->static_link)) return known;
    for (const std::string& folder : search_folders(machine)) candidates.push_back(folder + "\\" + name);
  }
  for (const std::string& candidate : candidates) {
    if (Module* module = machine.modules().find(candidate)) return module;
    if (machine.files().exists(candidate)) {
      loaded_now = true;
      return load_image(machine, candidate);
    }
  }
  return api::fail(ERROR_MOD_NOT_FOUND, static_cast<Module*>(nullptr));
}

}  // namespace

namespace winsim::api {

bool call_module_entry(Module& module, DWORD reason) {
  using DllEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  void* entry = module.host ? dlsym(module.host, "DllMain") : nullptr;
  if (!entry) return true;
  return reinterpret_cast<DllEntry>(entry)(module.handle, reason, nullptr) != FALSE;
}

void unload_image(Machine& machine, Module& module) {
  dlclose(module.host);
  std::error_code error;
  std::filesystem::remove(module.host_copy, error);
  machine.modules().remove(&module);
}

}  // namespace winsim::api

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) return api::fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  Machine& machine = api::machine();
  auto guard = machine.lock();
  bool loaded_now = false;
  Module* module = resolve(machine, lpLibFileName, loaded_now);
  if (!module) return nullptr;
  if (!loaded_now) ++module->load_count;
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
  if (module->host) {
    void* address = dlsym(module->host, lpProcName);
    if (!address) return api::fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
    return reinterpret_cast<FARPROC>(address);
  }
  auto it = module->exports.find(lpProcName);
  if (it == module->exports.end()) return api::fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  return it->second;
}

// The last FreeLibrary of a module loaded from the drive calls its DllMain to detach and unloads it.
extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = machine.modules().find(hLibModule);
  if (!module || module->load_count == 0) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (module->load_count > 1 || !module->static_link) --module->load_count;
  if (module->host && module->load_count == 0) {
    api::call_module_entry(*module, DLL_PROCESS_DETACH);
    api::unload_image(machine, *module);
  }
  return TRUE;
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Module* module = machine.modules().find(hLibModule);
  if (!module || !module->host || module->load_count == 0) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  module->thread_calls = false;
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
