// The device commands, in the spirit of devcon and pnputil: plug and unplug USB devices, list
// devices with their hardware ids, find devices, list the driver store.
#include <cstdlib>
#include <iostream>
#include <vector>

#include <windows.h>
#include <setupapi.h>

#include <windows_errors/error_text.h>

#include "commands.h"
#include "machine_folder.h"
#include "table.h"
#include "winsim/machine.h"
#include "winsim/machine_changes.h"

namespace winsim_tool {

namespace {

const std::string kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";

WORD hex_word(const std::string& text, const char* what) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end || value > 0xFFFF) throw UsageError(std::string("bad ") + what + " " + text);
  return WORD(value);
}

unsigned long decimal(const std::string& text, const char* what, unsigned long largest) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || value > largest) throw UsageError(std::string("bad ") + what + " " + text);
  return value;
}

std::string text_value(winsim::Machine& machine, const std::string& key, const char* name) {
  const winsim::RegValue* value = machine.registry().value(key, name);
  if (!value || value->data.empty() || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
  return std::string(reinterpret_cast<const char*>(value->data.data()));
}

std::vector<std::string> multi_value(winsim::Machine& machine, const std::string& key, const char* name) {
  const winsim::RegValue* value = machine.registry().value(key, name);
  if (!value || value->type != REG_MULTI_SZ) return {};
  return winsim::reg_multi_sz_strings(value->data);
}

// devcon's rule: a pattern matches a device when it matches one of its hardware or compatible ids,
// or, behind "@", its instance id; "*" stands for any run of characters, letters match in any case.
// No pattern matches every device.
bool device_matches(winsim::Machine& machine, const winsim::DevNode& node, const std::string& pattern) {
  if (pattern.empty()) return true;
  if (pattern[0] == '@') return winsim::wildcard_match(pattern.substr(1), node.device.instance_id);
  for (const char* name : {"HardwareID", "CompatibleIDs"}) {
    for (const std::string& id : multi_value(machine, kEnum + node.device.instance_id, name))
      if (winsim::wildcard_match(pattern, id)) return true;
  }
  return false;
}

// The devices Windows knows (their Enum key exists) that match the pattern; present ones only
// unless `all`.
std::vector<const winsim::DevNode*> matching_devices(winsim::Machine& machine, const std::string& pattern, bool all) {
  std::vector<const winsim::DevNode*> found;
  for (const winsim::DevNode& node : machine.devices().nodes()) {
    if (!machine.registry().open(kEnum + node.device.instance_id)) continue;
    if (!all && !node.present) continue;
    if (!device_matches(machine, node, pattern)) continue;
    found.push_back(&node);
  }
  return found;
}

std::string description(winsim::Machine& machine, const winsim::DevNode& node) {
  std::string text = text_value(machine, kEnum + node.device.instance_id, "FriendlyName");
  if (text.empty()) text = text_value(machine, kEnum + node.device.instance_id, "DeviceDesc");
  return text;
}

// Prints what a change did; a change not made fails the command.
int report(const winsim::ChangeResult& result) {
  if (!result.done) {
    std::cerr << "winsim: " << result.message << "\n";
    return 1;
  }
  std::cout << result.message << "\n";
  return 0;
}

}  // namespace

int run_plug(Arguments& args, const std::string& machine_option) {
  winsim::UsbDevice device;
  if (auto serial = args.take_value("--serial")) device.serial = *serial;
  if (auto revision = args.take_value("--rev")) device.revision = hex_word(*revision, "revision");
  if (auto function = args.take_value("--mi")) {
    device.interface = hex_word(*function, "interface number");
    if (*device.interface > 0xFF) throw UsageError("bad interface number " + *function + " (00 to FF)");
  }
  if (auto text = args.take_value("--desc")) device.description = *text;
  if (auto count = args.take_value("--interfaces")) device.functions = int(decimal(*count, "interface count", 32));
  if (auto product = args.take_value("--second-stage")) {
    device.second_stage = winsim::UsbSecondStage{hex_word(*product, "second-stage product id")};
    if (auto delay = args.take_value("--stage-delay")) device.second_stage->delay_ms = decimal(*delay, "delay", 3'600'000);
  }
  const auto after = args.take_value("--after");
  const std::vector<std::string> ids = args.rest(3, "the bus (usb), the vendor id and the product id");
  if (ids[0] != "usb") throw UsageError("only USB devices are plugged in; PCI devices are there from the start");
  device.vendor = hex_word(ids[1], "vendor id");
  device.product = hex_word(ids[2], "product id");

  winsim::MachineChange plug{.kind = winsim::MachineChange::Kind::plug, .device = device};
  if (after) plug.after_ms = decimal(*after, "time", 3'600'000);
  return report(winsim::change_machine(machine_folder(machine_option), plug));
}

int run_unplug(Arguments& args, const std::string& machine_option) {
  const std::string instance_id = args.rest(1, "the device instance id").front();
  return report(winsim::change_machine(machine_folder(machine_option),
                                       {.kind = winsim::MachineChange::Kind::unplug, .instance_id = instance_id}));
}

// devcon remove: the device goes through SetupDiCallClassInstaller(DIF_REMOVE), so its class
// installer and co-installers run in this process.
int run_remove(Arguments& args, const std::string& machine_option) {
  const std::string instance_id = args.rest(1, "the device instance id").front();
  std::shared_ptr<winsim::Machine> machine = open_machine(machine_option);
  winsim::set_current_machine(machine);
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, instance_id.c_str(), nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  int exit_code = 0;
  if (set == INVALID_HANDLE_VALUE || !SetupDiEnumDeviceInfo(set, 0, &device)) {
    std::cerr << "winsim: " << instance_id << ": no such device\n";
    exit_code = 1;
  } else if (!SetupDiCallClassInstaller(DIF_REMOVE, set, &device)) {
    std::cerr << "winsim: " << instance_id << ": not removed: " << windows_errors::win32_text(GetLastError()) << "\n";
    exit_code = 1;
  } else {
    std::cout << instance_id << ": removed\n";
  }
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  machine->save();
  winsim::set_current_machine(nullptr);
  return exit_code;
}

int run_hwids(Arguments& args, const std::string& machine_option) {
  const bool all = args.take_flag("--all");
  const std::string pattern = args.take_word().value_or("");
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  const auto devices = matching_devices(*machine, pattern, all);
  for (const winsim::DevNode* node : devices) {
    const std::string key = kEnum + node->device.instance_id;
    std::cout << node->device.instance_id << (node->present ? "" : " (not present)") << "\n";
    std::cout << "    Name: " << description(*machine, *node) << "\n";
    for (const auto& [title, name] : {std::pair{"Hardware IDs", "HardwareID"}, std::pair{"Compatible IDs", "CompatibleIDs"}}) {
      const std::vector<std::string> ids = multi_value(*machine, key, name);
      if (ids.empty()) continue;
      std::cout << "    " << title << ":\n";
      for (const std::string& id : ids) std::cout << "        " << id << "\n";
    }
  }
  print_count(std::cout, devices.size(), "matching device(s) found");
  return 0;
}

int run_find(Arguments& args, const std::string& machine_option) {
  const bool all = args.take_flag("--all");
  const std::string pattern = args.take_word().value_or("");
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  const auto devices = matching_devices(*machine, pattern, all);
  for (const winsim::DevNode* node : devices)
    std::cout << node->device.instance_id << " : " << description(*machine, *node) << "\n";
  print_count(std::cout, devices.size(), "matching device(s) found");
  return 0;
}

namespace {

// The full path of a service's image as its ImagePath gives it (relative to the Windows folder,
// or below \SystemRoot); empty without one.
std::string image_file(winsim::Machine& machine, const winsim::RegKey& service) {
  const winsim::RegValue* value = service.find_value("ImagePath");
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
  std::string path(value->data.begin(), value->data.end());
  path = path.substr(0, path.find('\0'));
  const std::string root = "\\SYSTEMROOT\\";
  if (winsim::upper_ascii(path.substr(0, root.size())) == root) path = path.substr(root.size());
  if (path.empty() || path.find(':') != std::string::npos) return path;
  return machine.folders().windows + "\\" + path;
}

// The file version of the version resource, as "1.0.0.22"; why there is none otherwise.
std::string file_version(const std::string& path) {
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  if (size == 0) return GetLastError() == ERROR_FILE_NOT_FOUND ? "file missing" : "no version information";
  std::vector<char> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || length < sizeof *fixed)
    return "no version information";
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

constexpr DWORD kKernelDriver = 1;

}  // namespace

int run_drivers(Arguments& args, const std::string& machine_option) {
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  const std::vector<winsim::DriverPackage> packages = winsim::driver_packages(*machine);
  for (const winsim::DriverPackage& package : packages)
    std::cout << "Published name :            " << package.name << "\n"
              << "Driver package provider :   " << package.provider << "\n"
              << "Class :                     " << package.class_name << "\n"
              << "Driver version and date :   " << package.driver_ver << "\n"
              << "Copied from :               " << package.source << "\n\n";
  print_count(std::cout, packages.size(), "driver package(s)");
  // The kernel drivers' files with the version their resource gives.
  size_t driver_files = 0;
  winsim::set_current_machine(machine);
  if (std::shared_ptr<winsim::RegKey> services = machine->registry().open(winsim::kServicesKey)) {
    for (const auto& [upper, key] : services->subkeys) {
      const winsim::RegValue* type = key->find_value("Type");
      if (!type || type->type != REG_DWORD || type->data.size() != 4 || type->data[0] != kKernelDriver) continue;
      const std::string path = image_file(*machine, *key);
      if (path.empty()) continue;
      std::cout << "\nDriver file :               " << path << " (service " << key->name << ")\n"
                << "File version :              " << file_version(path) << "\n";
      ++driver_files;
    }
  }
  winsim::set_current_machine(nullptr);
  if (driver_files > 0) std::cout << "\n";
  print_count(std::cout, driver_files, "kernel driver file(s)");
  return 0;
}

}  // namespace winsim_tool
