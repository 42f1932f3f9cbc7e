// Saving a machine to its folder and opening a saved one: machine.json, registry.json, drive_c/.
#include <fstream>

#include <nlohmann/json.hpp>

#include "atomic_files.h"
#include "change_channel.h"
#include "devices_json.h"
#include "folder_lock.h"
#include "latin1.h"
#include "winsim/json_numbers.h"
#include "winsim/machine.h"
#include "model_json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace winsim {

namespace {

constexpr int kFormatVersion = 1;

std::string to_hex(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : data) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::vector<BYTE> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw MachineError("bad hexadecimal data in registry.json");
  };
  if (hex.size() % 2) throw MachineError("bad hexadecimal data in registry.json");
  std::vector<BYTE> data;
  for (size_t i = 0; i < hex.size(); i += 2) data.push_back(BYTE(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return data;
}

// A zero-terminated text without other zeros can be shown as text.
bool plain_text(const std::vector<BYTE>& data) {
  if (data.empty() || data.back() != 0) return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0) return false;
  return true;
}

json value_to_json(const RegValue& value) {
  json out = {{"name", latin1_to_utf8(value.name)}, {"type", value.type}};
  if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && plain_text(value.data)) {
    out["text"] = latin1_to_utf8(std::string(value.data.begin(), value.data.end() - 1));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    out["dword"] = DWORD(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | DWORD(value.data[3]) << 24);
  } else {
    out["hex"] = to_hex(value.data);
  }
  return out;
}

RegValue value_from_json(const json& in) {
  RegValue value;
  value.name = utf8_to_latin1(in.at("name").get<std::string>());
  value.type = json_number<DWORD>(in, "type");
  if (in.contains("text")) {
    value.data = reg_sz_bytes(utf8_to_latin1(in["text"].get<std::string>()));
  } else if (in.contains("dword")) {
    value.data = reg_dword_bytes(json_number<DWORD>(in, "dword"));
  } else {
    value.data = from_hex(in.at("hex").get<std::string>());
  }
  return value;
}

json key_to_json(const RegKey& key) {
  json out = {{"name", latin1_to_utf8(key.name)}};
  if (key.security) out["security"] = security_to_json(*key.security);
  json values = json::array();
  for (const RegValue& value : key.values) values.push_back(value_to_json(value));
  json subkeys = json::array();
  for (const auto& [upper, subkey] : key.subkeys) subkeys.push_back(key_to_json(*subkey));
  out["values"] = std::move(values);
  out["keys"] = std::move(subkeys);
  return out;
}

// Reads a key and, one level deeper each call, its subkeys; `depth` is the key's level below its root.
void key_from_json(Registry& registry, const std::shared_ptr<RegKey>& key, const json& in, size_t depth) {
  if (in.contains("security")) key->security = security_from_json(in["security"]);
  for (const json& item : in.at("values")) {
    RegValue value = value_from_json(item);
    set_key_value(*key, value.name, value.type, std::move(value.data));
  }
  const json& subkeys = in.at("keys");
  if (!subkeys.empty() && depth == kDeepestKey)
    throw MachineError("registry.json: the keys below '" + key->name + "' nest deeper than " + std::to_string(kDeepestKey));
  for (const json& sub : subkeys) {
    const std::string name = utf8_to_latin1(sub.at("name").get<std::string>());
    if (!valid_key_name(name)) throw MachineError("registry.json: bad key name '" + name + "' below '" + key->name + "'");
    key_from_json(registry, registry.create_subkey(key, name), sub, depth + 1);
  }
}

// A path of the machine's drive, made full; the field is named when it is none.
std::string full_path_field(const json& object, const std::string& field) {
  const std::string text = utf8_to_latin1(object.at(field).get<std::string>());
  std::optional<std::string> full = full_windows_path(text, "C:\\");
  if (!full) throw std::invalid_argument("\"" + field + "\" is '" + text + "', not a path on drive C:");
  return *full;
}

json read_json_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw MachineError("cannot read '" + file.string() + "'");
  try {
    return json::parse(in);
  } catch (const json::exception& error) {
    throw MachineError("'" + file.string() + "' is corrupt: " + error.what());
  }
}

}  // namespace

void Machine::save() const {
  auto guard = lock();
  if (!temporary_ && !folder_lock_)
    throw MachineError("the machine in '" + folder_.string() + "' was opened for reading and cannot be saved");
  const std::vector<std::pair<fs::path, std::string>> files = {{folder_ / "machine.json", machine_json()},
                                                               {folder_ / "registry.json", registry_json()}};
  if (!folder_lock_) return replace_files(files);
  SaveLockGuard saving(*folder_lock_, /*exclusive=*/true);
  replace_files(files);
}

std::string Machine::registry_json() const {
  const json registry = {{"format", kFormatVersion},
                         {"HKLM", key_to_json(*registry_.local_machine())},
                         {"HKU", key_to_json(*registry_.users())}};
  return registry.dump(1) + '\n';
}

std::string Machine::machine_json() const {
  json users = json::array();
  for (const Account& account : accounts_.users) {
    users.push_back({{"name", latin1_to_utf8(account.name)}, {"sid", account.sid}, {"administrator", account.administrator}});
    if (!account.password_hash.empty()) users.back()["password_hash"] = account.password_hash;
  }
  json attributes = json::object();
  for (const auto& [path, value] : files_.stored_attributes()) attributes[latin1_to_utf8(path)] = value;
  json machine = {
      {"format", kFormatVersion},
      {"os",
       {{"preset", os_.preset},
        {"product_name", os_.product_name},
        {"platform_id", os_.platform_id},
        {"major", os_.major},
        {"minor", os_.minor},
        {"build", os_.build},
        {"service_pack", latin1_to_utf8(os_.service_pack)},
        {"sp_major", os_.sp_major},
        {"sp_minor", os_.sp_minor},
        {"suite_mask", os_.suite_mask},
        {"product_type", os_.product_type},
        {"x64", os_.x64},
        {"media_center", os_.media_center},
        {"ex_version_info", os_.ex_version_info}}},
      {"locale", {{"user_lcid", locale_.user_lcid}, {"system_langid", locale_.system_langid}}},
      {"users", users},
      {"process_user", latin1_to_utf8(accounts_.process_account().name)},
      {"elevated", accounts_.elevated},
      {"program", latin1_to_utf8(program_path())},
      {"current_directory", latin1_to_utf8(current_directory)},
      {"removed_exports", modules_.removed_exports()},
      {"file_attributes", attributes},
      {"file_security", file_security_to_json(files_)},
      {"processes", processes_to_json(processes_)},
      {"services", services_to_json(services_)},
      {"program_runs", program_runs_to_json(programs_)},
      {"devices", devices_to_json(devices_)},
      {"device_schedule", device_schedule_to_json(devices_, clock_.now_ms())},
  };
  return machine.dump(1) + '\n';
}

void Machine::read_machine_json() {
  const json machine = read_json_file(folder_ / "machine.json");
  try {
    if (machine.at("format").get<int>() != kFormatVersion)
      throw MachineError("machine.json has format " + machine.at("format").dump() + ", expected " +
                         std::to_string(kFormatVersion));
    const json& os = machine.at("os");
    os_.preset = os.at("preset").get<std::string>();
    os_.product_name = os.at("product_name").get<std::string>();
    os_.platform_id = json_number<DWORD>(os, "platform_id");
    os_.major = json_number<DWORD>(os, "major");
    os_.minor = json_number<DWORD>(os, "minor");
    os_.build = json_number<DWORD>(os, "build");
    os_.service_pack = utf8_to_latin1(os.at("service_pack").get<std::string>());
    os_.sp_major = json_number<WORD>(os, "sp_major");
    os_.sp_minor = json_number<WORD>(os, "sp_minor");
    os_.suite_mask = json_number<WORD>(os, "suite_mask");
    os_.product_type = json_number<BYTE>(os, "product_type");
    os_.x64 = os.at("x64").get<bool>();
    os_.media_center = os.at("media_center").get<bool>();
    os_.ex_version_info = os.at("ex_version_info").get<bool>();
    locale_.user_lcid = json_number<LCID>(machine.at("locale"), "user_lcid");
    locale_.system_langid = json_number<LANGID>(machine.at("locale"), "system_langid");
    for (const json& user : machine.at("users")) {
      if (!plain_name(utf8_to_latin1(user.at("name").get<std::string>())))
        throw std::invalid_argument("bad user name " + user.at("name").dump());
      accounts_.users.push_back(Account{utf8_to_latin1(user.at("name").get<std::string>()),
                                        user.at("sid").get<std::string>(), user.at("administrator").get<bool>(),
                                        user.value("password_hash", std::string())});
    }
    if (accounts_.users.empty()) throw MachineError("machine.json lists no users");
    set_process_user(utf8_to_latin1(machine.at("process_user").get<std::string>()));
    accounts_.elevated = machine.at("elevated").get<bool>();
    modules_.install_system_modules(folders().system, folders().system_wow64);
    modules_.set_program(full_path_field(machine, "program"));
    current_directory = full_path_field(machine, "current_directory");
    for (const auto& [module, names] : machine.at("removed_exports").items())
      for (const json& name : names) modules_.remove_export(module, name.get<std::string>());
    std::map<std::string, DWORD> attributes;
    for (const auto& [path, value] : machine.at("file_attributes").items())
      attributes[utf8_to_latin1(path)] = json_number<DWORD>(machine.at("file_attributes"), path);
    files_.set_stored_attributes(std::move(attributes));
    if (machine.contains("file_security")) file_security_from_json(files_, machine["file_security"]);
    if (machine.contains("processes")) processes_from_json(processes_, machine["processes"]);
    else add_base_processes(*this);
    if (machine.contains("services")) services_from_json(services_, machine["services"]);
    if (machine.contains("program_runs")) program_runs_from_json(programs_, machine["program_runs"]);
    if (machine.contains("devices"))
      devices_from_json(devices_, machine["devices"], machine.value("device_schedule", json::array()),
                        clock_.now_ms());
    else devices_.lay_out_standard_tree(*this);
  } catch (const json::exception& error) {
    throw MachineError("'" + (folder_ / "machine.json").string() + "' is corrupt: " + error.what());
  } catch (const std::invalid_argument& error) {
    throw MachineError("'" + (folder_ / "machine.json").string() + "' is corrupt: " + error.what());
  }
}

void Machine::read_saved_state() {
  const json registry = read_json_file(folder_ / "registry.json");
  try {
    if (registry.at("format").get<int>() != kFormatVersion)
      throw MachineError("registry.json has an unknown format");
    registry_ = Registry();
    key_from_json(registry_, registry_.local_machine(), registry.at("HKLM"), 0);
    key_from_json(registry_, registry_.users(), registry.at("HKU"), 0);
  } catch (const json::exception& error) {
    throw MachineError("'" + (folder_ / "registry.json").string() + "' is corrupt: " + error.what());
  } catch (const std::invalid_argument& error) {
    throw MachineError("'" + (folder_ / "registry.json").string() + "' is corrupt: " + error.what());
  }
  read_machine_json();
}

namespace {

void check_machine_folder(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw MachineError("there is no machine folder '" + folder.string() + "'");
  for (const char* part : {"machine.json", "registry.json", "drive_c"})
    if (!fs::exists(folder / part))
      throw MachineError("'" + folder.string() + "' is not a machine folder: " + part + " is missing");
}

}  // namespace

std::shared_ptr<Machine> Machine::open(const fs::path& folder) {
  check_machine_folder(folder);
  std::shared_ptr<Machine> machine(new Machine(folder, false));
  machine->hold_folder();
  remove_unfinished_saves(folder);
  machine->read_saved_state();
  machine->log_.load(folder / "debug.log");
  machine->start_taking_changes();
  return machine;
}

std::shared_ptr<Machine> Machine::read(const fs::path& folder) {
  check_machine_folder(folder);
  ask_holder_to_save(folder);
  std::shared_ptr<Machine> machine(new Machine(folder, false));
  {
    FolderLock lock(folder);
    SaveLockGuard reading(lock, /*exclusive=*/false);
    machine->read_saved_state();
  }
  machine->log_.load(folder / "debug.log");
  machine->log_.set_file({});
  return machine;
}

}  // namespace winsim
