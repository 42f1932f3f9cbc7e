// Saving a machine to its folder and opening a saved one: machine.json (the registry in it) and drive_c/.
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "atomic_files.h"
#include "change_channel.h"
#include "devices_json.h"
#include "folder_lock.h"
#include "host_files.h"
#include "json_stream.h"
#include "latin1.h"
#include "winsim/json_numbers.h"
#include "winsim/machine.h"
#include "model_json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace winsim {

namespace {

constexpr int kFormatVersion = 2;
constexpr char kStateFile[] = "machine.json";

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
    throw std::invalid_argument("bad hexadecimal data in a registry value");
  };
  if (hex.size() % 2) throw std::invalid_argument("bad hexadecimal data in a registry value");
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

void write_value(JsonWriter& out, const RegValue& value) {
  out.begin_object();
  out.name("name").latin1(value.name);
  out.name("type").number(value.type);
  if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && plain_text(value.data)) {
    out.name("text").latin1(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    out.name("dword").number(DWORD(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | DWORD(value.data[3]) << 24));
  } else {
    out.name("hex").text(to_hex(value.data));
  }
  out.end_object();
}

// Keys in a row mostly carry the same security (every Enum key has Windows' own): its text is
// made once for them.
struct SecurityWriter {
  std::optional<SecurityInfo> last;
  std::string text;

  const std::string& operator()(const SecurityInfo& security) {
    if (last != security) {
      last = security;
      text = security_to_json(security).dump();
    }
    return text;
  }
};

void write_key(JsonWriter& out, const RegKey& key, SecurityWriter& securities) {
  out.begin_object();
  out.name("name").latin1(key.name);
  if (key.security) out.name("security").raw(securities(*key.security));
  out.name("values").begin_array();
  for (const RegValue& value : key.values) write_value(out, value);
  out.end_array();
  out.name("keys").begin_array();
  for (const auto& [upper, subkey] : key.subkeys) write_key(out, *subkey, securities);
  out.end_array();
  out.end_object();
}

RegValue read_value(JsonReader& in) {
  RegValue value;
  bool named = false;
  bool typed = false;
  bool has_data = false;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "name") {
      value.name = in.latin1();
      named = true;
    } else if (member == "type") {
      value.type = in.whole<DWORD>("type");
      typed = true;
    } else if (member == "text") {
      value.data = reg_sz_bytes(in.latin1());
      has_data = true;
    } else if (member == "dword") {
      value.data = reg_dword_bytes(in.whole<DWORD>("dword"));
      has_data = true;
    } else if (member == "hex") {
      value.data = from_hex(in.text());
      has_data = true;
    } else {
      in.skip();
    }
  }
  if (!named || !typed || !has_data) throw std::invalid_argument("a value lacks its name, type or data");
  return value;
}

// The security texts read so far and what they say: most keys share one.
using SecurityTexts = std::unordered_map<std::string_view, SecurityInfo>;

void merge_key(RegKey& into, RegKey&& from);

// Files a key read from the file below its parent, merged with one of the same name.
void add_subkey(RegKey& parent, std::shared_ptr<RegKey> subkey) {
  auto [slot, added] = parent.subkeys.emplace(upper_ascii(subkey->name), subkey);
  if (!added) merge_key(*slot->second, std::move(*subkey));
}

// Adds the values, the security and the subkeys of a key read from the file to `into`.
void merge_key(RegKey& into, RegKey&& from) {
  for (const RegValue& value : from.values) set_key_value(into, value.name, value.type, value.data);
  if (from.security) into.security = std::move(from.security);
  for (auto& [upper, subkey] : from.subkeys) add_subkey(into, std::move(subkey));
}

// Reads a key into `key` and, one level deeper each call, its subkeys; `depth` is its level below
// its root. A root keeps its own name.
void read_key(JsonReader& in, RegKey& key, size_t depth, SecurityTexts& securities) {
  std::vector<std::shared_ptr<RegKey>> subkeys;
  bool named = depth == 0;
  bool has_values = false;
  bool has_keys = false;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "name") {
      std::string name = in.latin1();
      if (depth > 0) key.name = std::move(name);
      named = true;
    } else if (member == "security") {
      const std::string_view text = in.skip();
      auto known = securities.find(text);
      if (known == securities.end()) known = securities.emplace(text, security_from_json(parse_json(text))).first;
      key.security = known->second;
    } else if (member == "values") {
      in.begin_array();
      while (in.next_item()) {
        RegValue value = read_value(in);
        set_key_value(key, value.name, value.type, std::move(value.data));
      }
      has_values = true;
    } else if (member == "keys") {
      in.begin_array();
      while (in.next_item()) {
        if (depth == kDeepestKey)
          throw std::invalid_argument("the keys below '" + key.name + "' nest deeper than " + std::to_string(kDeepestKey));
        auto subkey = std::make_shared<RegKey>();
        subkey->last_write = key.last_write;
        read_key(in, *subkey, depth + 1, securities);
        subkeys.push_back(std::move(subkey));
      }
      has_keys = true;
    } else {
      in.skip();
    }
  }
  if (!named || !has_values || !has_keys)
    throw std::invalid_argument("the key '" + key.name + "' lacks its name, values or keys");
  for (std::shared_ptr<RegKey>& subkey : subkeys) {
    if (!valid_key_name(subkey->name))
      throw std::invalid_argument("bad key name '" + subkey->name + "' below '" + key.name + "'");
    add_subkey(key, std::move(subkey));
  }
}

// A path of the machine's drive, made full; the field is named when it is none.
std::string full_path_field(const json& object, const std::string& field) {
  const std::string text = utf8_to_latin1(object.at(field).get<std::string>());
  std::optional<std::string> full = full_windows_path(text, "C:\\");
  if (!full) throw std::invalid_argument("\"" + field + "\" is '" + text + "', not a path on drive C:");
  return *full;
}

}  // namespace

void Machine::save() const {
  auto guard = lock();
  if (handed_over_)
    throw MachineError("the machine in '" + folder_.string() + "' was handed over to another process");
  if (!temporary_ && !folder_lock_)
    throw MachineError("the machine in '" + folder_.string() + "' was opened for reading and cannot be saved");
  replace_file(folder_, kStateFile, machine_json(), faults_.before_save_step);
}

void Machine::write_registry(JsonWriter& out) const {
  SecurityWriter securities;
  out.begin_object();
  out.name("HKLM");
  write_key(out, *registry_.local_machine(), securities);
  out.name("HKU");
  write_key(out, *registry_.users(), securities);
  out.end_object();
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
      {"process_user", latin1_to_utf8(programs_user_ ? programs_user_->name : accounts_.process_account().name)},
      {"elevated", programs_user_ ? programs_user_->elevated : accounts_.elevated},
      {"elevation_prompt",
       {{"approve", accounts_.elevation_prompt.approve},
        {"administrator", latin1_to_utf8(accounts_.elevation_prompt.administrator)}}},
      {"program", latin1_to_utf8(program_path())},
      {"current_directory", latin1_to_utf8(current_directory)},
      {"removed_exports", modules_.removed_exports()},
      {"file_attributes", attributes},
      {"file_security", file_security_to_json(files_)},
      {"processes", processes_to_json(processes_)},
      {"services", services_to_json(services_)},
      {"program_runs", program_runs_to_json(programs_)},
      {"device_schedule", device_schedule_to_json(devices_, clock_.now_ms())},
  };
  JsonWriter out;
  out.begin_object();
  for (const auto& [name, value] : machine.items()) out.name(name).value(value);
  out.name("devices");
  write_devices(out, devices_);
  out.name("registry");
  write_registry(out);
  out.end_object();
  return out.finish();
}

void Machine::read_saved_state() {
  // The devices and the registry are read as a stream, the rest (small) as JSON values.
  const std::string text = read_folder_file(folder_, kStateFile);
  json machine = json::object();
  std::optional<std::vector<DevNode>> nodes;
  bool has_registry = false;
  try {
    JsonReader in(text);
    in.begin_object();
    for (std::string member; in.next_member(member);) {
      if (member == "devices") {
        nodes = read_devices(in);
      } else if (member == "registry") {
        read_registry(in);
        has_registry = true;
      } else {
        machine[member] = parse_json(in.skip());
      }
    }
    in.finish();
    if (machine.at("format").get<int>() != kFormatVersion)
      throw MachineError("machine.json has format " + machine.at("format").dump() + ", expected " +
                         std::to_string(kFormatVersion));
    if (!has_registry) throw std::invalid_argument("\"registry\" is missing");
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
      std::string name = utf8_to_latin1(user.at("name").get<std::string>());
      if (!plain_name(name)) throw std::invalid_argument("bad user name " + user.at("name").dump());
      accounts_.users.push_back(Account{std::move(name), user.at("sid").get<std::string>(),
                                        user.at("administrator").get<bool>(), user.value("password_hash", std::string())});
    }
    if (accounts_.users.empty()) throw MachineError("machine.json lists no users");
    set_process_user(utf8_to_latin1(machine.at("process_user").get<std::string>()));
    accounts_.elevated = machine.at("elevated").get<bool>();
    if (machine.contains("elevation_prompt")) {
      const json& prompt = machine.at("elevation_prompt");
      accounts_.elevation_prompt = {prompt.at("approve").get<bool>(),
                                    utf8_to_latin1(prompt.at("administrator").get<std::string>())};
    }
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
    if (nodes)
      restore_devices(devices_, std::move(*nodes), machine.value("device_schedule", json::array()), clock_.now_ms());
    else devices_.lay_out_standard_tree(*this);
  } catch (const json::exception& error) {
    throw MachineError("'" + (folder_ / kStateFile).string() + "' is corrupt: " + error.what());
  } catch (const std::invalid_argument& error) {
    throw MachineError("'" + (folder_ / kStateFile).string() + "' is corrupt: " + error.what());
  }
}

void Machine::read_registry(JsonReader& in) {
  registry_ = Registry();
  const FILETIME now = to_filetime(fs::file_time_type::clock::now());
  SecurityTexts securities;
  bool has_machine = false;
  bool has_users = false;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "HKLM" || member == "HKU") {
      RegKey& into = member == "HKLM" ? *registry_.local_machine() : *registry_.users();
      RegKey root;
      root.name = into.name;
      root.last_write = now;
      read_key(in, root, 0, securities);
      merge_key(into, std::move(root));
      (member == "HKLM" ? has_machine : has_users) = true;
    } else {
      in.skip();
    }
  }
  if (!has_machine || !has_users) throw std::invalid_argument("the registry's \"HKLM\" or \"HKU\" is missing");
}

namespace {

void check_machine_folder(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw MachineError("there is no machine folder '" + folder.string() + "'");
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder / kStateFile, error)))
    throw MachineError("'" + folder.string() + "' is not a machine folder: " + kStateFile + " is missing");
  if (!fs::exists(fs::symlink_status(folder / "drive_c", error)))
    throw MachineError("'" + folder.string() + "' is not a machine folder: drive_c is missing");
  // The folders the machine writes into are its own, never links.
  for (const char* name : {"drive_c", "loaded-modules"}) {
    const fs::file_status status = fs::symlink_status(folder / name, error);
    if (fs::exists(status) && !fs::is_directory(status))
      throw MachineError("'" + (folder / name).string() + "' is " +
                         (fs::is_symlink(status) ? "a symbolic link" : "not a folder") + ": it must be a folder");
  }
}

}  // namespace

std::shared_ptr<Machine> Machine::open(const fs::path& folder) {
  check_machine_folder(folder);
  std::shared_ptr<Machine> machine(new Machine(folder, false));
  machine->hold_folder();
  remove_unfinished_saves(folder);
  machine->read_saved_state();
  machine->log_.append_to(folder);
  machine->start_taking_changes();
  return machine;
}

std::shared_ptr<Machine> Machine::read(const fs::path& folder) {
  check_machine_folder(folder);
  ask_holder_to_save(folder);
  std::shared_ptr<Machine> machine(new Machine(folder, false));
  machine->read_saved_state();
  machine->held_by_program_ = FolderLock(folder).held();
  return machine;
}

}  // namespace winsim
