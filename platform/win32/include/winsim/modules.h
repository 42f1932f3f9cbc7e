// Modules of the running program: the program itself, the system DLLs with export tables that map
// names to our functions, and the modules loaded from the machine's drive. A test can remove exports
// to model older editions.
//
// The module table: a machine path of a DLL or driver (C:\WINDOWS\system32\qInstallDll.dll,
// C:\WINDOWS\system32\drivers\ntrbda2.sys) stands for a host shared object built by this project.
// Every machine maps the project's modules in its system folder (libqInstallDll.so and ntrbda2.so,
// found beside libwin32sim.so); tests and tools map more. LoadLibraryA finds the file on the drive
// by Windows' search order and loads its host image as an instance of its own: a private copy under
// the machine folder, so it never shares the globals of the same library linked into the program.
// Its DllMain (when it exports one) is called on process attach and detach, and on thread attach and
// detach for each thread that CreateThread starts, until the module calls DisableThreadLibraryCalls.
// The image stays mapped until the process ends; a new load takes a new copy.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

// The folder of the project's binaries, where libwin32sim.so lies: the host modules and host
// programs are found there.
std::filesystem::path project_binaries();

struct Module {
  std::string name;  // "kernel32.dll"
  std::string path;  // "C:\WINDOWS\system32\kernel32.dll"
  HMODULE handle = nullptr;
  std::map<std::string, FARPROC> exports;  // names are case-sensitive
  int load_count = 0;  // 0: not loaded in the process
  bool static_link = false;  // loaded with the program; never unloaded
  // A module loaded from the drive: its host instance (dlopen handle) and the private copy it was
  // loaded from; exports are looked up in it.
  void* host = nullptr;
  std::filesystem::path host_copy;
  bool thread_calls = true;  // false once the module called DisableThreadLibraryCalls
};

class Modules {
 public:
  // The system DLLs with their full export tables, placed in `system_folder`; on a 64-bit system
  // the 32-bit ones are found by their path in `wow64_folder` too.
  void install_system_modules(std::string_view system_folder, std::string_view wow64_folder = {});
  void set_program(std::string path);

  // By file name ("KERNEL32", "kernel32.dll") or full path, any case; null when unknown.
  Module* find(std::string_view name);
  Module* find(HMODULE handle);
  // The program first, then every module loaded in the process.
  std::vector<const Module*> loaded() const;
  const Module& program() const { return *program_; }
  Module& program() { return *program_; }

  // The module table (machine path -> host shared object); paths compare without case.
  void map_image(std::string_view machine_path, std::filesystem::path host_image);
  std::optional<std::filesystem::path> host_image(std::string_view machine_path) const;
  // The system module of this name that is at this full path (system or WOW64 folder); null when none.
  Module* find_system_module(std::string_view full_path);
  // A module loaded from the drive joins the process; handles are given out by the table.
  Module& add_loaded_image(std::string path);
  void remove(const Module* module);
  // The modules loaded from the drive, in load order (for thread notifications).
  std::vector<Module*> loaded_images();

  // Removes an export; false when the module or the export is unknown.
  bool remove_export(std::string_view module, std::string_view export_name);
  // The exports removed from the full tables so far, by module (for saving a machine).
  const std::map<std::string, std::vector<std::string>>& removed_exports() const { return removed_; }

 private:
  std::vector<std::unique_ptr<Module>> modules_;
  Module* program_ = nullptr;
  std::string system_folder_;
  std::string wow64_folder_;
  std::map<std::string, std::vector<std::string>> removed_;
  std::map<std::string, std::filesystem::path> images_;  // by upper-case machine path
  ULONG_PTR next_image_base_ = 0x10000000;
};

}  // namespace winsim
