#include "winsim/modules.h"

#include <algorithm>

#include "../exports.h"
#include "winsim/files.h"

namespace winsim {

namespace {

struct SystemModule {
  const char* name;
  ULONG_PTR base;
  bool static_link;
  const ExportTable* (*exports)();
};

const ExportTable* no_exports() {
  static const ExportTable empty;
  return &empty;
}

// ntdll, kernel32, advapi32, user32 and shell32 come with the program; the others are loaded on demand.
const SystemModule kSystemModules[] = {
    {"ntdll.dll", 0x7C900000, true, no_exports},
    {"kernel32.dll", 0x7C800000, true, [] { return &kernel32_exports(); }},
    {"advapi32.dll", 0x77DD0000, true, [] { return &advapi32_exports(); }},
    {"user32.dll", 0x7E410000, true, [] { return &user32_exports(); }},
    {"shell32.dll", 0x7C9C0000, true, [] { return &shell32_exports(); }},
    {"shfolder.dll", 0x76780000, false, [] { return &shfolder_exports(); }},
    {"setupapi.dll", 0x77920000, false, [] { return &setupapi_exports(); }},
    {"cfgmgr32.dll", 0x77AF0000, false, [] { return &cfgmgr32_exports(); }},
    {"newdev.dll", 0x77B40000, false, [] { return &newdev_exports(); }},
    {"psapi.dll", 0x76BF0000, false, [] { return &psapi_exports(); }},
};

constexpr ULONG_PTR kProgramBase = 0x00400000;

std::string without_dll(std::string_view name) {
  std::string upper = upper_ascii(name);
  if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".DLL") upper.resize(upper.size() - 4);
  return upper;
}

}  // namespace

void Modules::install_system_modules(std::string_view system_folder, std::string_view wow64_folder) {
  wow64_folder_ = wow64_folder;
  for (const SystemModule& entry : kSystemModules) {
    auto module = std::make_unique<Module>();
    module->name = entry.name;
    module->path = std::string(system_folder) + "\\" + entry.name;
    module->handle = reinterpret_cast<HMODULE>(entry.base);
    for (const auto& [name, function] : *entry.exports()) module->exports[name] = function;
    module->static_link = entry.static_link;
    module->load_count = entry.static_link ? 1 : 0;
    modules_.push_back(std::move(module));
  }
}

void Modules::set_program(std::string path) {
  if (!program_) {
    modules_.push_back(std::make_unique<Module>());
    program_ = modules_.back().get();
    program_->handle = reinterpret_cast<HMODULE>(kProgramBase);
    program_->static_link = true;
    program_->load_count = 1;
  }
  program_->name = file_name_of(path);
  program_->path = std::move(path);
}

Module* Modules::find(std::string_view name) {
  const bool has_folder = name.find_first_of("\\/") != std::string_view::npos;
  for (auto& module : modules_) {
    if (has_folder ? equal_ignoring_case(module->path, name) ||
                         (!wow64_folder_.empty() && module.get() != program_ &&
                          equal_ignoring_case(wow64_folder_ + "\\" + module->name, name))
                   : without_dll(module->name) == without_dll(name))
      return module.get();
  }
  return nullptr;
}

std::vector<const Module*> Modules::loaded() const {
  std::vector<const Module*> list{program_};
  for (const auto& module : modules_)
    if (module.get() != program_ && module->load_count > 0) list.push_back(module.get());
  return list;
}

Module* Modules::find(HMODULE handle) {
  for (auto& module : modules_)
    if (module->handle == handle) return module.get();
  return nullptr;
}

bool Modules::remove_export(std::string_view module_name, std::string_view export_name) {
  Module* module = find(module_name);
  if (!module) return false;
  auto it = module->exports.find(std::string(export_name));
  if (it == module->exports.end()) return false;
  module->exports.erase(it);
  removed_[module->name].push_back(std::string(export_name));
  return true;
}

}  // namespace winsim
