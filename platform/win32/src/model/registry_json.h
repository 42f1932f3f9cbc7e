// The registry in a machine folder's files: keys with their values and subkeys as JSON. A key with
// many keys below it keeps its small subkeys in runs of files of their own (a JSON array of keys,
// without white space), which its file names with the range of names they hold:
//
//     {"name": "CLSID", "values": [], "keys": [...big subkeys...],
//      "stored": [{"file": "registry-<hash>.json", "first": "{0001...}", "last": "{0F3A...}", "keys": 130}, ...]}
//
// A run's last key is one whose name hashes to a boundary, or the one that makes it large, so the
// runs of unchanged keys come out the same in every save and keep their files.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json_stream.h"
#include "winsim/registry.h"

namespace winsim {

// A key with more keys below it than this keeps its small subkeys in runs once they are as many.
inline constexpr size_t kKeysInOnePlace = 1024;

// Takes the runs of subkeys a save writes.
class PartWriter {
 public:
  virtual ~PartWriter() = default;
  // The name of the file that holds `text` (a run of keys).
  virtual std::string store(std::string text) = 0;
  // A run still stored as it was read stays in its file.
  virtual void keep(const StoredSubkeys& part) = 0;
};

class RegistryWriter {
 public:
  explicit RegistryWriter(PartWriter& parts) : parts_(parts) {}
  // Writes a root key with everything below it.
  void write_root(JsonWriter& out, const RegKey& root);

 private:
  struct Weight {
    size_t keys = 0;      // the key and all the keys below it
    bool stored = false;  // some below it are still stored
  };
  const Weight& weight(const RegKey& key);
  // A key with many keys below it, or stored ones, is written in the state file, never in a run.
  bool in_state_file(const RegKey& key);
  void write_key(JsonWriter& out, const RegKey& key, bool top);
  void write_subkeys_in_runs(JsonWriter& out, const RegKey& key);
  const std::string& security_text(const SecurityInfo& security);

  PartWriter& parts_;
  std::unordered_map<const RegKey*, Weight> weights_;
  // Keys in a row mostly carry the same security: its text is made once for them.
  std::optional<SecurityInfo> last_security_;
  std::string last_security_text_;
};

// Reads keys; throws std::invalid_argument for malformed ones.
class RegistryReader {
 public:
  // Runs of subkeys named in what is read are read later from `store`.
  explicit RegistryReader(std::shared_ptr<const SubkeyStore> store) : store_(std::move(store)) {}
  // Reads a root key (which keeps its own name) of the state file.
  void read_root(JsonReader& in, RegKey& root);
  // Reads the keys of a run, checked against the range and count it was stored with.
  std::vector<std::shared_ptr<RegKey>> read_run(JsonReader& in, const StoredSubkeys& part);
  // The files of the runs named in what was read.
  const std::set<std::string>& files_named() const { return files_named_; }

 private:
  size_t read_key(JsonReader& in, RegKey& key, size_t depth, bool in_state_file);
  StoredSubkeys read_part(JsonReader& in, size_t depth);

  std::shared_ptr<const SubkeyStore> store_;
  std::unordered_map<std::string_view, SecurityInfo> securities_;  // texts read so far: most keys share one
  std::set<std::string> files_named_;
};

// A run's file name from its text: "registry-" and 32 hexadecimal digits of its hash, ".json".
std::string part_file_name(std::string_view text);
bool is_part_file_name(std::string_view name);

}  // namespace winsim
