#include "class_installer.h"

#include <string>
#include <vector>

#include "device_sets.h"
#include "model/device_registry.h"

namespace winsim::api {

namespace {

constexpr std::string_view kCoDeviceInstallers = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers";

using CoInstaller = DWORD(WINAPI*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
using ClassInstaller = DWORD(WINAPI*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA);

// One installer entry: "qInstallDll.dll,CoInstallerEntry_QF468D".
struct InstallerName {
  std::string file;
  std::string entry;
};

std::vector<std::string> multi_text(const Registry& registry, std::string_view key, std::string_view name) {
  const RegValue* value = registry.value(key, name);
  if (!value || value->type != REG_MULTI_SZ) return {};
  return reg_multi_sz_strings(value->data);
}

InstallerName parse_installer(const std::string& text, const char* default_entry) {
  const size_t comma = text.find(',');
  auto trim = [](std::string s) {
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
  };
  InstallerName name{trim(text.substr(0, comma)), comma == std::string::npos ? "" : trim(text.substr(comma + 1))};
  if (name.entry.empty()) name.entry = default_entry;
  return name;
}

// The device's installers, read with the machine lock held.
struct Installers {
  std::vector<InstallerName> co_installers;
  std::optional<InstallerName> class_installer;
  std::string system_folder;
};

Installers read_installers(Machine& machine, DEVINST member, const std::vector<std::string>* device_co_installers) {
  Installers installers;
  const StandardFolders folders = machine.folders();
  installers.system_folder = folders.system_wow64.empty() ? folders.system : folders.system_wow64;
  const DevNode* node = machine.devices().find(member);
  if (!node) return installers;
  const Registry& registry = machine.registry();
  const std::string class_guid =
      upper_ascii(reg_text(registry, Devices::enum_key(node->device.instance_id), "ClassGUID").value_or(""));
  if (!class_guid.empty())
    for (const std::string& text : multi_text(registry, kCoDeviceInstallers, class_guid))
      installers.co_installers.push_back(parse_installer(text, "CoDeviceInstall"));
  const std::string driver = machine.devices().driver_key(machine, member);
  const std::vector<std::string> registered =
      device_co_installers ? *device_co_installers
      : driver.empty()     ? std::vector<std::string>{}
                           : multi_text(registry, std::string(kClassRoot) + "\\" + driver, "CoInstallers32");
  for (const std::string& text : registered) installers.co_installers.push_back(parse_installer(text, "CoDeviceInstall"));
  if (!class_guid.empty())
    if (auto text = reg_text(registry, std::string(kClassRoot) + "\\" + class_guid, "Installer32"))
      installers.class_installer = parse_installer(*text, "ClassInstall");
  return installers;
}

// An installer's module, by its name in the system folder (or its own full path).
FARPROC load_installer(const Installers& installers, const InstallerName& name, std::vector<HMODULE>& modules) {
  const std::string path =
      name.file.find_first_of("\\/") == std::string::npos ? installers.system_folder + "\\" + name.file : name.file;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return nullptr;
  modules.push_back(module);
  return GetProcAddress(module, name.entry.c_str());
}

}  // namespace

DWORD call_installers(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* device,
                      const std::function<DWORD()>& default_handler,
                      const std::vector<std::string>* device_co_installers) {
  Installers installers;
  {
    Machine& machine = api::machine();
    auto guard = machine.lock();
    installers = read_installers(machine, device ? device->DevInst : 0, device_co_installers);
  }
  std::vector<HMODULE> modules;
  struct Pending {
    CoInstaller entry;
    COINSTALLER_CONTEXT_DATA context;
  };
  std::vector<Pending> pending;
  DWORD result = NO_ERROR;
  for (const InstallerName& name : installers.co_installers) {
    auto entry = reinterpret_cast<CoInstaller>(reinterpret_cast<void (*)()>(load_installer(installers, name, modules)));
    if (!entry) {
      machine().log().write("SetupAPI: co-installer " + name.file + "," + name.entry + " not loaded");
      continue;
    }
    COINSTALLER_CONTEXT_DATA context{};
    result = entry(function, set, device, &context);
    if (result == ERROR_DI_POSTPROCESSING_REQUIRED) {
      pending.push_back({entry, context});
      result = NO_ERROR;
    } else if (result != NO_ERROR) {
      break;
    }
  }
  if (result == NO_ERROR) {
    result = ERROR_DI_DO_DEFAULT;
    if (installers.class_installer) {
      auto entry = reinterpret_cast<ClassInstaller>(
          reinterpret_cast<void (*)()>(load_installer(installers, *installers.class_installer, modules)));
      if (entry) result = entry(function, set, device);
    }
    if (result == ERROR_DI_DO_DEFAULT) result = default_handler();
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    it->context.PostProcessing = TRUE;
    it->context.InstallResult = result;
    result = it->entry(function, set, device, &it->context);
  }
  for (HMODULE module : modules) FreeLibrary(module);
  return result;
}

}  // namespace winsim::api
