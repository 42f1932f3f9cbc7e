// Modules of the running program: the program itself and the system DLLs with export tables that map
// names to our functions. A test can remove exports to model older editions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

struct Module {
  std::string name;  // "kernel32.dll"
  std::string path;  // "C:\WINDOWS\system32\kernel32.dll"
  HMODULE handle = nullptr;
  std::map<std::string, FARPROC> exports;  // names are case-sensitive
  int load_count = 0;  // 0: not loaded in the process
  bool static_link = false;  // loaded with the program; never unloaded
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

  // Removes an export; false when the module or the export is unknown.
  bool remove_export(std::string_view module, std::string_view export_name);
  // The exports removed from the full tables so far, by module (for saving a machine).
  const std::map<std::string, std::vector<std::string>>& removed_exports() const { return removed_; }

 private:
  std::vector<std::unique_ptr<Module>> modules_;
  Module* program_ = nullptr;
  std::string wow64_folder_;
  std::map<std::string, std::vector<std::string>> removed_;
};

}  // namespace winsim
