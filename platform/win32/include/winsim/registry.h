// The registry model: keys with case-insensitive, case-preserving names, typed values kept as raw
// bytes, an owner and a DACL per key (security.h). HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes and HKEY_CURRENT_USER is
// HKEY_USERS\<sid of the process user>; under HKLM\SYSTEM, CurrentControlSet is ControlSet001.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "security.h"

namespace winsim {

struct RegValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct RegKey {
  std::string name;
  std::vector<RegValue> values;                            // in the order they were first set
  std::map<std::string, std::shared_ptr<RegKey>, std::less<>> subkeys;  // by upper-case name
  std::optional<SecurityInfo> security;  // owner and DACL; nullopt: the machine's default
  bool deleted = false;  // set when the key is deleted while handles may still refer to it
  FILETIME last_write{};

  RegValue* find_value(std::string_view value_name);
  const RegValue* find_value(std::string_view value_name) const;
};

// Value data helpers.
std::vector<BYTE> reg_sz_bytes(std::string_view text);  // with its terminating zero
std::vector<BYTE> reg_dword_bytes(DWORD value);
std::vector<BYTE> reg_multi_sz_bytes(const std::vector<std::string>& strings);
// The strings of a REG_MULTI_SZ value's data (empty strings left out).
std::vector<std::string> reg_multi_sz_strings(const std::vector<BYTE>& data);

// Windows nests keys at most 512 levels deep; a key name has 1 to 255 characters and no "\\".
inline constexpr size_t kDeepestKey = 512;
bool valid_key_name(std::string_view name);

class Registry {
 public:
  Registry();

  std::shared_ptr<RegKey> local_machine() const { return hklm_; }
  std::shared_ptr<RegKey> users() const { return hku_; }
  std::shared_ptr<RegKey> classes_root() const;
  std::shared_ptr<RegKey> current_user() const;
  void set_current_user_sid(std::string sid);
  const std::string& current_user_sid() const { return current_user_sid_; }

  // A root by name: HKLM, HKCU, HKCR, HKU or the long HKEY_ names. Null when unknown.
  std::shared_ptr<RegKey> root(std::string_view name) const;

  // One level down, with the CurrentControlSet alias. Null when missing.
  std::shared_ptr<RegKey> subkey(const std::shared_ptr<RegKey>& parent, std::string_view name) const;
  // One level down, creating it when missing.
  std::shared_ptr<RegKey> create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                        bool* created = nullptr);

  // Full paths "HKLM\SOFTWARE\Vendor" (root names as above).
  std::shared_ptr<RegKey> open(std::string_view path) const;
  // Throws std::invalid_argument for a path deeper than kDeepestKey below its root.
  std::shared_ptr<RegKey> create(std::string_view path);
  const RegValue* value(std::string_view path, std::string_view name) const;
  void set_value(std::string_view path, std::string_view name, DWORD type, std::vector<BYTE> data);
  // Refuses `access` to everyone on the key (a deny entry for Everyone in front of its DACL).
  void deny(std::string_view path, REGSAM access);
  // Deletes a key with all its subkeys; false when it does not exist (a root is never deleted).
  bool remove(std::string_view path);

  // Walks a relative path ("A\B\C") below a key; empty parts are skipped.
  std::shared_ptr<RegKey> walk(std::shared_ptr<RegKey> from, std::string_view relative) const;

 private:
  // The map slot of a subkey (null when missing) and its creation; `buffer` is scratch space.
  const std::shared_ptr<RegKey>* find_subkey(const RegKey& parent, std::string_view name, std::string& buffer) const;
  const std::shared_ptr<RegKey>& create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                               std::string& buffer, bool* created);

  std::shared_ptr<RegKey> hklm_;
  std::shared_ptr<RegKey> hku_;
  std::string current_user_sid_;
};

// Sets a value on a key (replacing one of the same name, keeping its place) and stamps the key.
void set_key_value(RegKey& key, std::string_view name, DWORD type, std::vector<BYTE> data);
// Splits "A\B\C" into its non-empty parts.
std::vector<std::string> split_key_path(std::string_view path);

}  // namespace winsim
