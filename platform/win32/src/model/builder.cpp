#include "winsim/builder.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace winsim {

namespace {

namespace fs = std::filesystem;

// Takes back what a failed build left on the host: the folders it made, or, in a folder that was
// there without a machine, the machine's own entries it added (nothing else: others may be writing
// there). A folder that already held a machine is left alone.
class FolderUndo {
 public:
  explicit FolderUndo(const fs::path& folder) {
    std::error_code error;
    for (fs::path path = fs::absolute(folder, error); !error && !path.empty(); path = path.parent_path()) {
      if (fs::exists(path, error) || error) break;
      made_ = path;
      if (path == path.parent_path()) break;
    }
    if (!made_.empty() || error) return;
    if (fs::exists(folder / "machine.json", error) || error) return;
    for (const char* name : kMachineEntries)
      if (!fs::exists(folder / name, error) && !error) added_.push_back(folder / name);
  }

  void undo() const {
    std::error_code ignored;
    if (!made_.empty()) fs::remove_all(made_, ignored);
    for (const fs::path& path : added_) fs::remove_all(path, ignored);
  }

 private:
  static constexpr const char* kMachineEntries[] = {"machine.json", "drive_c", "debug.log", "machine.lock",
                                                    "machine.sock"};
  fs::path made_;                // the outermost folder the build makes
  std::vector<fs::path> added_;  // entries of a folder that was there, when it held no machine
};

}  // namespace

MachineBuilder::MachineBuilder(std::string_view os_preset_name) : os_(os_preset(os_preset_name)) {}

MachineBuilder::MachineBuilder(OsDescription os) : os_(std::move(os)) {}

MachineBuilder& MachineBuilder::media_center(bool on) {
  os_.media_center = on;
  return *this;
}

MachineBuilder& MachineBuilder::service_pack(std::string text, WORD major, WORD minor) {
  os_.service_pack = std::move(text);
  os_.sp_major = major;
  os_.sp_minor = minor;
  return *this;
}

MachineBuilder& MachineBuilder::locale(LCID user_lcid, LANGID system_langid) {
  return then([=](Machine& machine) { machine.locale() = Locale{user_lcid, system_langid}; });
}

MachineBuilder& MachineBuilder::user(std::string name, bool administrator) {
  return then([=](Machine& machine) {
    if (!machine.accounts().find(name)) machine.add_user(name, administrator);
    machine.set_process_user(name);
  });
}

MachineBuilder& MachineBuilder::other_user(std::string name, bool administrator) {
  return then([=](Machine& machine) { machine.add_user(name, administrator); });
}

MachineBuilder& MachineBuilder::password(std::string user, std::string password) {
  return then([=](Machine& machine) {
    if (!machine.accounts().set_password(user, password))
      throw std::invalid_argument("there is no user '" + user + "' for the password");
  });
}

MachineBuilder& MachineBuilder::elevated(bool on) {
  return then([=](Machine& machine) {
    machine.accounts().elevated = on;
    machine.reset_process_token();
  });
}

MachineBuilder& MachineBuilder::elevation_prompt(ElevationPrompt answer) {
  return then([answer](Machine& machine) { machine.accounts().elevation_prompt = answer; });
}

MachineBuilder& MachineBuilder::uac(bool enabled) {
  return reg_dword("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "EnableLUA",
                   enabled ? 1 : 0);
}

MachineBuilder& MachineBuilder::program(std::string path) {
  return then([=](Machine& machine) { machine.set_program_path(path); });
}

MachineBuilder& MachineBuilder::folder(std::string path) {
  return then([=](Machine& machine) { machine.files().make_folders(path); });
}

MachineBuilder& MachineBuilder::file(std::string path, std::string contents, DWORD attributes) {
  return then([=](Machine& machine) {
    machine.files().write(path, contents);
    if (attributes) machine.files().set_attributes(path, attributes);
  });
}

MachineBuilder& MachineBuilder::program_file(std::string path, ProgramFile program) {
  return file(std::move(path), program_file_contents(program));
}

MachineBuilder& MachineBuilder::reg_key(std::string path) {
  return then([=](Machine& machine) {
    if (!machine.registry().create(path)) throw std::invalid_argument("no registry root in '" + path + "'");
  });
}

MachineBuilder& MachineBuilder::reg_sz(std::string path, std::string name, std::string value) {
  return then([=](Machine& machine) { machine.registry().set_value(path, name, REG_SZ, reg_sz_bytes(value)); });
}

MachineBuilder& MachineBuilder::reg_expand_sz(std::string path, std::string name, std::string value) {
  return then(
      [=](Machine& machine) { machine.registry().set_value(path, name, REG_EXPAND_SZ, reg_sz_bytes(value)); });
}

MachineBuilder& MachineBuilder::reg_multi_sz(std::string path, std::string name, std::vector<std::string> values) {
  return then([=](Machine& machine) {
    machine.registry().set_value(path, name, REG_MULTI_SZ, reg_multi_sz_bytes(values));
  });
}

MachineBuilder& MachineBuilder::reg_dword(std::string path, std::string name, DWORD value) {
  return then(
      [=](Machine& machine) { machine.registry().set_value(path, name, REG_DWORD, reg_dword_bytes(value)); });
}

MachineBuilder& MachineBuilder::reg_binary(std::string path, std::string name, std::vector<BYTE> data) {
  return then([=](Machine& machine) { machine.registry().set_value(path, name, REG_BINARY, data); });
}

MachineBuilder& MachineBuilder::deny_key(std::string path, REGSAM access) {
  return then([=](Machine& machine) { machine.registry().deny(path, access); });
}

MachineBuilder& MachineBuilder::file_security(std::string path, SecurityInfo security) {
  return then([=](Machine& machine) {
    if (!machine.files().exists(path)) throw std::invalid_argument("no file '" + path + "'");
    machine.files().set_security(path, security);
  });
}

MachineBuilder& MachineBuilder::key_security(std::string path, SecurityInfo security) {
  return then([=](Machine& machine) {
    std::shared_ptr<RegKey> key = machine.registry().create(path);
    if (!key) throw std::invalid_argument("no registry root in '" + path + "'");
    key->security = security;
  });
}

MachineBuilder& MachineBuilder::service(ServiceSpec spec) {
  return then([=](Machine& machine) { machine.services().install(machine.registry(), spec); });
}

MachineBuilder& MachineBuilder::process(std::string image_path, std::vector<std::string> modules, std::string user,
                                        int threads, DWORD id) {
  return then([=](Machine& machine) {
    Process process;
    process.id = id;
    process.parent_id = machine.process_id();
    if (user.empty()) {
      process.user_sid = machine.accounts().process_account().sid;
    } else if (equal_ignoring_case(user, "SYSTEM")) {
      process.user_sid = kSystemSid;
    } else {
      const Account* account = machine.accounts().find(user);
      if (!account) throw std::invalid_argument("no user '" + user + "'");
      process.user_sid = account->sid;
    }
    process.modules.push_back({image_path});
    for (const std::string& module : modules) process.modules.push_back({module});
    process.threads.resize(size_t(std::max(threads, 1)));
    machine.processes().add(std::move(process));
  });
}

MachineBuilder& MachineBuilder::pci_device(PciDevice device) {
  return then([=](Machine& machine) { machine.devices().add_pci(machine, device); });
}

MachineBuilder& MachineBuilder::usb_device(UsbDevice device, std::uint64_t after_ms) {
  return then([=](Machine& machine) {
    if (after_ms == 0) {
      machine.devices().plug_usb(machine, device);
    } else {
      machine.devices().schedule({machine.clock().now_ms() + after_ms, device, {}});
    }
  });
}

MachineBuilder& MachineBuilder::remove_export(std::string module, std::string name) {
  return then([=](Machine& machine) {
    if (!machine.modules().remove_export(module, name))
      throw std::invalid_argument("no export '" + name + "' in '" + module + "'");
  });
}

MachineBuilder& MachineBuilder::at(std::filesystem::path folder) {
  folder_ = std::move(folder);
  return *this;
}

MachineBuilder& MachineBuilder::then(std::function<void(Machine&)> step) {
  steps_.push_back(std::move(step));
  return *this;
}

std::shared_ptr<Machine> MachineBuilder::build() const {
  std::optional<FolderUndo> undo;
  if (!folder_.empty()) undo.emplace(folder_);
  std::shared_ptr<Machine> machine;
  try {
    machine = Machine::create(os_, folder_);
    for (const auto& step : steps_) step(*machine);
    if (!machine->temporary()) machine->save();
  } catch (...) {
    machine.reset();  // lets go of the folder
    if (undo) undo->undo();
    throw;
  }
  return machine;
}

std::shared_ptr<Machine> MachineBuilder::make_current() const {
  std::shared_ptr<Machine> machine = build();
  set_current_machine(machine);
  return machine;
}

}  // namespace winsim
