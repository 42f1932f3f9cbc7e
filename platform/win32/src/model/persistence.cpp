// Saving a machine to its folder and opening a saved one: machine.json (the registry in it and in the
// registry files it names) and drive_c/.
#include <nlohmann/json.hpp>

#include "atomic_files.h"
#include "change_channel.h"
#include "devices_json.h"
#include "folder_lock.h"
#include "host_files.h"
#include "json_stream.h"
#include "latin1.h"
#include "registry_parts.h"
#include "winsim/json_numbers.h"
#include "winsim/machine.h"
#include "model_json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace winsim {

namespace {

// Format 2 held the whole registry in machine.json; format 3 keeps runs of keys in files of their own.
constexpr int kFormatVersion = 3;
constexpr int kOldestFormat = 2;
constexpr char kStateFile[] = "machine.json";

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
  PartsSave parts(*registry_parts_);
  const std::string state = machine_json(parts);
  parts.write(folder_, faults_.before_save_step);
  replace_file(folder_, kStateFile, state, faults_.before_save_step);
  registry_parts_->set_named(parts.named());
  // Files of an older state stay while a reader of it lives; a later save removes them.
  if (!folder_lock_ || folder_lock_->try_hold_against_readers()) {
    remove_unnamed_parts(folder_, parts.named(), faults_.before_save_step);
    if (folder_lock_) folder_lock_->let_readers_in();
  }
}

void Machine::write_registry(JsonWriter& out, PartWriter& parts) const {
  RegistryWriter writer(parts);
  out.begin_object();
  out.name("HKLM");
  writer.write_root(out, *registry_.local_machine());
  out.name("HKU");
  writer.write_root(out, *registry_.users());
  out.end_object();
}

std::string Machine::machine_json(PartWriter& parts) const {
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
  write_registry(out, parts);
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
    const int format = machine.at("format").get<int>();
    if (format < kOldestFormat || format > kFormatVersion)
      throw MachineError("machine.json has format " + machine.at("format").dump() + ", expected " +
                         std::to_string(kOldestFormat) + " to " + std::to_string(kFormatVersion));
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
  RegistryReader reader(registry_parts_);
  bool has_machine = false;
  bool has_users = false;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "HKLM" || member == "HKU") {
      RegKey& into = member == "HKLM" ? *registry_.local_machine() : *registry_.users();
      RegKey root;
      root.name = into.name;
      root.last_write = now;
      reader.read_root(in, root);
      into.values = std::move(root.values);
      into.security = std::move(root.security);
      into.subkeys = std::move(root.subkeys);
      (member == "HKLM" ? has_machine : has_users) = true;
    } else {
      in.skip();
    }
  }
  if (!has_machine || !has_users) throw std::invalid_argument("the registry's \"HKLM\" or \"HKU\" is missing");
  registry_.add_standard_keys();
  registry_parts_->set_named(reader.files_named());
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
  machine->reading_lock_ = std::make_unique<FolderLock>(folder, FolderLock::Use::read);
  machine->reading_lock_->hold_for_reading();
  machine->read_saved_state();
  machine->held_by_program_ = machine->reading_lock_->held();
  return machine;
}

}  // namespace winsim
