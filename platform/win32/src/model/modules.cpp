#include "winsim/modules.h"

#include <dlfcn.h>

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
    {"version.dll", 0x77C00000, false, [] { return &version_exports(); }},
};

constexpr ULONG_PTR kProgramBase = 0x00400000;

std::string without_dll(std::string_view name) {
  std::string upper = upper_ascii(name);
  if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".DLL") upper.resize(upper.size() - 4);
  return upper;
}

}  // namespace

std::filesystem::path project_binaries() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&project_binaries), &info) || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

// A 32-bit process on 64-bit Windows sees the 32-bit system DLLs at their SysWOW64 paths.
void Modules::install_system_modules(std::string_view system_folder, std::string_view wow64_folder) {
  wow64_folder_ = wow64_folder;
  system_folder_ = system_folder;
  const std::string folder(wow64_folder.empty() ? system_folder : wow64_folder);
  for (const SystemModule& entry : kSystemModules) {
    auto module = std::make_unique<Module>();
    module->name = entry.name;
    module->path = folder + "\\" + entry.name;
    module->handle = reinterpret_cast<HMODULE>(entry.base);
    for (const auto& [name, function] : *entry.exports()) module->exports[name] = function;
    module->static_link = entry.static_link;
    module->load_count = entry.static_link ? 1 : 0;
    modules_.push_back(std::move(module));
  }
  const std::filesystem::path binaries = project_binaries();
  map_image(std::string(system_folder) + "\\qInstallDll.dll", binaries / "libqInstallDll.so");
  map_image(std::string(system_folder) + "\\drivers\\ntrbda2.sys", binaries / "ntrbda2.so");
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
  if (has_folder) {
    for (auto& module : modules_)
      if (equal_ignoring_case(module->path, name)) return module.get();
    return find_system_module(name);
  }
  for (auto& module : modules_)
    if (without_dll(module->name) == without_dll(name)) return module.get();
  return nullptr;
}

Module* Modules::find_system_module(std::string_view full_path) {
  for (auto& module : modules_) {
    if (module.get() == program_ || module->host) continue;
    for (const std::string& folder : {system_folder_, wow64_folder_})
      if (!folder.empty() && equal_ignoring_case(folder + "\\" + module->name, full_path)) return module.get();
  }
  return nullptr;
}

std::vector<const Module*> Modules::loaded() const {
  std::vector<const Module*> list{program_};
  for (const auto& module : modules_)
    if (module.get() != program_ && module->load_count > 0) list.push_back(module.get());
  return list;
}

void Modules::map_image(std::string_view machine_path, std::filesystem::path host_image) {
  images_[upper_ascii(machine_path)] = std::move(host_image);
}

std::optional<std::filesystem::path> Modules::host_image(std::string_view machine_path) const {
  auto it = images_.find(upper_ascii(machine_path));
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

Module& Modules::add_loaded_image(std::string path) {
  auto module = std::make_unique<Module>();
  module->name = file_name_of(path);
  module->path = std::move(path);
  module->handle = reinterpret_cast<HMODULE>(next_image_base_);
  next_image_base_ += 0x100000;
  modules_.push_back(std::move(module));
  return *modules_.back();
}

void Modules::remove(const Module* module) {
  std::erase_if(modules_, [&](const std::unique_ptr<Module>& entry) { return entry.get() == module; });
}

std::vector<Module*> Modules::loaded_images() {
  std::vector<Module*> list;
  for (auto& module : modules_)
    if (module->host && module->load_count > 0) list.push_back(module.get());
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
