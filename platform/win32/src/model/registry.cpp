#include "winsim/registry.h"

#include <chrono>
#include <stdexcept>

#include "winsim/files.h"

namespace winsim {

namespace {

FILETIME now_filetime() {
  return to_filetime(std::filesystem::file_time_type::clock::now());
}

std::shared_ptr<RegKey> new_key(std::string name) {
  auto key = std::make_shared<RegKey>();
  key->name = std::move(name);
  key->last_write = now_filetime();
  return key;
}

}  // namespace

RegValue* RegKey::find_value(std::string_view value_name) {
  for (RegValue& value : values)
    if (equal_ignoring_case(value.name, value_name)) return &value;
  return nullptr;
}

const RegValue* RegKey::find_value(std::string_view value_name) const {
  return const_cast<RegKey*>(this)->find_value(value_name);
}

std::vector<BYTE> reg_sz_bytes(std::string_view text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::vector<BYTE> reg_dword_bytes(DWORD value) {
  return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

std::vector<BYTE> reg_multi_sz_bytes(const std::vector<std::string>& strings) {
  std::vector<BYTE> bytes;
  for (const std::string& text : strings) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

std::vector<std::string> reg_multi_sz_strings(const std::vector<BYTE>& data) {
  std::vector<std::string> strings;
  std::string current;
  for (BYTE byte : data) {
    if (byte) {
      current += char(byte);
    } else if (!current.empty()) {
      strings.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) strings.push_back(current);
  return strings;
}

void set_key_value(RegKey& key, std::string_view name, DWORD type, std::vector<BYTE> data) {
  if (RegValue* value = key.find_value(name)) {
    value->type = type;
    value->data = std::move(data);
  } else {
    key.values.push_back(RegValue{std::string(name), type, std::move(data)});
  }
  key.last_write = now_filetime();
}

std::vector<std::string> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool valid_key_name(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.find('\\') == std::string_view::npos;
}

Registry::Registry() : hklm_(new_key("HKEY_LOCAL_MACHINE")), hku_(new_key("HKEY_USERS")) {
  create(std::string("HKLM\\SOFTWARE\\Classes"));
  create(std::string("HKLM\\SYSTEM\\ControlSet001"));
  create(std::string("HKU\\.DEFAULT"));
}

std::shared_ptr<RegKey> Registry::classes_root() const { return walk(hklm_, "SOFTWARE\\Classes"); }

std::shared_ptr<RegKey> Registry::current_user() const {
  return current_user_sid_.empty() ? nullptr : subkey(hku_, current_user_sid_);
}

void Registry::set_current_user_sid(std::string sid) {
  current_user_sid_ = std::move(sid);
  create_subkey(hku_, current_user_sid_);
}

std::shared_ptr<RegKey> Registry::root(std::string_view name) const {
  const std::string upper = upper_ascii(name);
  if (upper == "HKLM" || upper == "HKEY_LOCAL_MACHINE") return hklm_;
  if (upper == "HKU" || upper == "HKEY_USERS") return hku_;
  if (upper == "HKCU" || upper == "HKEY_CURRENT_USER") return current_user();
  if (upper == "HKCR" || upper == "HKEY_CLASSES_ROOT") return classes_root();
  return nullptr;
}

std::shared_ptr<RegKey> Registry::subkey(const std::shared_ptr<RegKey>& parent, std::string_view name) const {
  if (!parent) return nullptr;
  std::string upper = upper_ascii(name);
  if (upper == "CURRENTCONTROLSET") {
    auto system = hklm_->subkeys.find("SYSTEM");
    if (system != hklm_->subkeys.end() && system->second == parent) upper = "CONTROLSET001";
  }
  auto it = parent->subkeys.find(upper);
  return it == parent->subkeys.end() ? nullptr : it->second;
}

std::shared_ptr<RegKey> Registry::create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                                bool* created) {
  if (created) *created = false;
  if (auto existing = subkey(parent, name)) return existing;
  auto key = new_key(std::string(name));
  parent->subkeys[upper_ascii(name)] = key;
  parent->last_write = now_filetime();
  if (created) *created = true;
  return key;
}

std::shared_ptr<RegKey> Registry::walk(std::shared_ptr<RegKey> from, std::string_view relative) const {
  for (const std::string& part : split_key_path(relative)) {
    from = subkey(from, part);
    if (!from) return nullptr;
  }
  return from;
}

std::shared_ptr<RegKey> Registry::open(std::string_view path) const {
  std::vector<std::string> parts = split_key_path(path);
  if (parts.empty()) return nullptr;
  std::shared_ptr<RegKey> key = root(parts[0]);
  for (size_t i = 1; key && i < parts.size(); ++i) key = subkey(key, parts[i]);
  return key;
}

std::shared_ptr<RegKey> Registry::create(std::string_view path) {
  std::vector<std::string> parts = split_key_path(path);
  if (parts.empty()) return nullptr;
  if (parts.size() - 1 > kDeepestKey)
    throw std::invalid_argument("the key '" + std::string(path.substr(0, 60)) + "...' nests " +
                                std::to_string(parts.size() - 1) + " levels deep, more than " +
                                std::to_string(kDeepestKey));
  std::shared_ptr<RegKey> key = root(parts[0]);
  for (size_t i = 1; key && i < parts.size(); ++i) key = create_subkey(key, parts[i]);
  return key;
}

const RegValue* Registry::value(std::string_view path, std::string_view name) const {
  auto key = open(path);
  return key ? key->find_value(name) : nullptr;
}

void Registry::set_value(std::string_view path, std::string_view name, DWORD type, std::vector<BYTE> data) {
  auto key = create(path);
  if (!key) throw std::invalid_argument("no registry root in '" + std::string(path) + "'");
  set_key_value(*key, name, type, std::move(data));
}

void Registry::deny(std::string_view path, REGSAM access) {
  auto key = create(path);
  if (!key) throw std::invalid_argument("no registry root in '" + std::string(path) + "'");
  SecurityInfo security = key->security.value_or(default_security());
  if (!security.dacl) security.dacl = std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, kEveryoneSid}};
  security.dacl->insert(security.dacl->begin(), Ace{ACCESS_DENIED_ACE_TYPE, 0, access, kEveryoneSid});
  key->security = std::move(security);
}

namespace {

void mark_deleted(RegKey& key) {
  key.deleted = true;
  for (auto& [name, subkey] : key.subkeys) mark_deleted(*subkey);
}

}  // namespace

bool Registry::remove(std::string_view path) {
  std::vector<std::string> parts = split_key_path(path);
  if (parts.size() < 2) return false;
  std::shared_ptr<RegKey> parent = root(parts[0]);
  for (size_t i = 1; parent && i + 1 < parts.size(); ++i) parent = subkey(parent, parts[i]);
  std::shared_ptr<RegKey> key = subkey(parent, parts.back());
  if (!key) return false;
  std::erase_if(parent->subkeys, [&](const auto& entry) { return entry.second == key; });
  parent->last_write = now_filetime();
  mark_deleted(*key);
  return true;
}

}  // namespace winsim
