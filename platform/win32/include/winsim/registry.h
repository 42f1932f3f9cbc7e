// The registry model: keys with case-insensitive, case-preserving names, typed values kept as raw
// bytes, an owner and a DACL per key (security.h). HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes and HKEY_CURRENT_USER is
// HKEY_USERS\<sid of the process user>; under HKLM\SYSTEM, CurrentControlSet is ControlSet001.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "security.h"

namespace winsim {

struct RegValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A key's values in the order they were first set, found by name: by a look at each while they are
// few, through an index of their names once they are many.
class RegValues {
 public:
  using const_iterator = std::vector<RegValue>::const_iterator;
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const RegValue& operator[](size_t index) const { return values_[index]; }

  // The value of that name in any case; null when there is none.
  RegValue* find(std::string_view name);
  const RegValue* find(std::string_view name) const;
  // Replaces the value of that name, keeping its place, or adds it at the end.
  void set(std::string_view name, DWORD type, std::vector<BYTE> data);
  // False when there is no value of that name.
  bool erase(std::string_view name);

 private:
  static constexpr size_t kIndexedFrom = 16;
  // One of 64 bits for a name, by its length and end letters in any case.
  static std::uint64_t name_bit(std::string_view name);
  // Builds name_bits_, and positions_ when there are kIndexedFrom values or more, else empties it.
  void index();

  // The bits of the names there: a name whose bit is clear is missing, found so without a look at
  // the values.
  std::uint64_t name_bits_ = 0;
  std::vector<RegValue> values_;
  std::unordered_map<std::string, size_t> positions_;  // upper-case name -> index in values_
};

struct RegKey;
class SubkeyStore;

// A run of a key's subkeys kept in a file of the machine folder until one of them is first used.
struct StoredSubkeys {
  std::string first;  // upper-case names of the first and the last subkey it holds
  std::string last;
  std::string file;   // its file in the machine folder
  size_t keys = 0;    // the keys it holds, with all their subkeys
  size_t depth = 0;   // the level of their parent below its root
  std::shared_ptr<const SubkeyStore> store;
};

// Reads stored subkeys back.
class SubkeyStore {
 public:
  virtual ~SubkeyStore() = default;
  // The subkeys `part` holds, each with its own subkeys. Throws MachineError when they cannot be read.
  virtual std::vector<std::shared_ptr<RegKey>> load(const StoredSubkeys& part) const = 0;
};

// A key's subkeys by upper-case name. A read by index in name order starts from the nearest of
// the first, the last and the last one read, so a walk by index, forwards or backwards, costs
// O(1) a step; adding and deleting subkeys keep that place. Stored runs of subkeys are read when
// a name in their range is looked for or added, and all of them before a walk or a count.
class RegSubkeys {
 public:
  using Map = std::map<std::string, std::shared_ptr<RegKey>, std::less<>>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  RegSubkeys() = default;
  RegSubkeys(const RegSubkeys& other) : map_(other.map_), stored_(other.stored_) {}
  RegSubkeys(RegSubkeys&& other) noexcept : map_(std::move(other.map_)), stored_(std::move(other.stored_)) {}
  RegSubkeys& operator=(const RegSubkeys& other);
  RegSubkeys& operator=(RegSubkeys&& other) noexcept;

  iterator begin() {
    load_all();
    return map_.begin();
  }
  iterator end() { return map_.end(); }
  const_iterator begin() const {
    load_all();
    return map_.begin();
  }
  const_iterator end() const { return map_.end(); }
  size_t size() const {
    load_all();
    return map_.size();
  }
  bool empty() const { return map_.empty() && stored_.empty(); }
  iterator find(std::string_view upper) {
    load_covering(upper);
    return map_.find(upper);
  }
  const_iterator find(std::string_view upper) const {
    load_covering(upper);
    return map_.find(upper);
  }

  // Files `key` under its upper-case name; a subkey already filed there stays (second: false).
  std::pair<iterator, bool> emplace(std::string upper, std::shared_ptr<RegKey> key);
  void erase(const_iterator position);
  // The subkey at `index` in name order; null when there are not that many.
  const std::shared_ptr<RegKey>* at(size_t index) const;

  // Adds a stored run after those added so far; runs come in name order and do not overlap.
  void add_stored(StoredSubkeys part);
  // The runs not read yet, in name order, and the subkeys read, which lie outside their ranges.
  const std::vector<StoredSubkeys>& stored() const { return stored_; }
  const Map& loaded() const { return map_; }

 private:
  void load_all() const;
  void load_covering(std::string_view upper) const;
  void load(size_t part) const;

  mutable Map map_;
  mutable std::vector<StoredSubkeys> stored_;
  // The subkey last read by index and its index; none after it was deleted at the end.
  mutable std::optional<std::pair<const_iterator, size_t>> place_;
};

// What reads of a key touch first (its name, the deleted mark, the values) leads, so that it shares
// a cache line with the key's reference counts.
struct RegKey {
  std::string name;
  bool deleted = false;  // set when the key is deleted while handles may still refer to it
  RegValues values;      // in the order they were first set
  RegSubkeys subkeys;    // by upper-case name
  std::optional<SecurityInfo> security;  // owner and DACL; nullopt: the machine's default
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
  Registry();  // with the standard keys
  // Makes the keys every registry has where they are missing: HKLM\SOFTWARE\Classes, ...
  void add_standard_keys();

  std::shared_ptr<RegKey> local_machine() const { return hklm_; }
  std::shared_ptr<RegKey> users() const { return hku_; }
  std::shared_ptr<RegKey> classes_root() const;
  std::shared_ptr<RegKey> current_user() const;
  void set_current_user_sid(std::string sid);
  const std::string& current_user_sid() const { return current_user_sid_; }

  // A root by name: HKLM, HKCU, HKCR, HKU or the long HKEY_ names. Null when unknown.
  std::shared_ptr<RegKey> root(std::string_view name) const;
  // The path with its root named by the hive that holds the key: "HKCU\X" -> "HKU\<sid>\X",
  // "HKCR\X" -> "HKLM\SOFTWARE\Classes\X", the long names -> HKLM and HKU.
  std::string hive_path(std::string_view path) const;
  // The owner and DACL of a key found at `hive_path`: its own, else what the nearest key above it
  // with its own passes on, else its place's default (default_access.h). O(depth).
  SecurityInfo security(const RegKey& key, std::string_view hive_path) const;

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
  // Handles of a deleted key see it deleted.
  bool remove(std::string_view path);
  bool remove(const RegKey& key);

  // Walks a relative path ("A\B\C") below a key; empty parts are skipped.
  std::shared_ptr<RegKey> walk(std::shared_ptr<RegKey> from, std::string_view relative) const;

 private:
  // The map slot of a subkey (null when missing) and its creation; `buffer` is scratch space.
  const std::shared_ptr<RegKey>* find_subkey(const RegKey& parent, std::string_view name, std::string& buffer) const;
  const std::shared_ptr<RegKey>& create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                               std::string& buffer, bool* created);

  void detach(RegKey& parent, std::shared_ptr<RegKey> key);

  std::shared_ptr<RegKey> hklm_;
  std::shared_ptr<RegKey> hku_;
  std::string current_user_sid_;
};

// Sets a value on a key (replacing one of the same name, keeping its place) and stamps the key.
void set_key_value(RegKey& key, std::string_view name, DWORD type, std::vector<BYTE> data);
// Splits "A\B\C" into its non-empty parts.
std::vector<std::string> split_key_path(std::string_view path);

}  // namespace winsim
