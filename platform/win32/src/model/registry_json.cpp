/*
 * Writes registry keys as JSON and reads them back, with the small subkeys of a crowded key split
 * into runs that are named by a hash of their text. On writing, the weights of the keys decide for
 * each subkey whether it goes inline or into a run, and finished runs go to the PartWriter. On
 * reading, read_root takes in the state file but leaves each run as a StoredSubkeys entry with its
 * range, count and depth. read_run later checks the keys of one run against that entry. Both
 * directions compare names in upper case and count a key together with all keys below it.
 */
#include "registry_json.h"

#include <xxhash.h>

#include <algorithm>

#include "model_json.h"
#include "winsim/files.h"
#include "winsim/json_numbers.h"

namespace winsim {

namespace {

constexpr char kPartPrefix[] = "registry-";
constexpr char kPartSuffix[] = ".json";
// Two digits for each of the 16 bytes of a 128-bit hash.
constexpr size_t kPartHashDigits = 32;
// One name in this many ends a run: runs hold about as many keys.
constexpr std::uint64_t kRunBoundary = 256;

// Gives two lower-case digits per byte, high half first: the byte 47 becomes "2f".
// is_part_file_name accepts no upper-case digits, so the case matters for file names.
std::string to_hex(const std::uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

// Reverses to_hex but takes upper-case digits as well. Empty text gives empty data; an odd length
// or any other character throws.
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
  // Empty data has no terminator to drop, so it is written as empty "hex" instead and stays
  // distinct from an empty text, which is a single zero byte.
  if (data.empty() || data.back() != 0) return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0) return false;
  return true;
}

void write_value(JsonWriter& out, const RegValue& value) {
  out.begin_object();
  out.name("name").latin1(value.name);
  out.name("type").number(value.type);
  // The text form leaves out the final zero. Text with a zero inside, a second zero at the end or
  // no terminator falls through to "hex", which keeps every byte.
  if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && plain_text(value.data)) {
    out.name("text").latin1(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    // The bytes are little-endian: 01 02 00 80 gives 0x80000201, written as 2147484161. The top
    // byte is widened to DWORD first, as shifting it as an int could run into the sign bit.
    out.name("dword").number(DWORD(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | DWORD(value.data[3]) << 24));
  } else {
    out.name("hex").text(to_hex(value.data.data(), value.data.size()));
  }
  out.end_object();
}

// Members may come in any order and unknown ones are skipped. If more than one of "text", "dword"
// and "hex" is present, the last one read gives the data.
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

void merge_key(RegKey& into, RegKey&& from);

// Files a key read from the file below its parent, merged with one of the same name.
void add_subkey(RegKey& parent, std::shared_ptr<RegKey> subkey) {
  // The map is keyed by the upper-case name, so "Foo" and "FOO" are one key. The first one read
  // keeps its place and spelling, and the second is merged into it.
  auto [slot, added] = parent.subkeys.emplace(upper_ascii(subkey->name), subkey);
  if (!added) merge_key(*slot->second, std::move(*subkey));
}

// Adds the values, the security and the subkeys of a key read from the file to `into`.
void merge_key(RegKey& into, RegKey&& from) {
  for (const RegValue& value : from.values) set_key_value(into, value.name, value.type, value.data);
  // A later security replaces the earlier one, but a key without any leaves it alone. The name and
  // last_write of `into` stay as they were.
  if (from.security) into.security = std::move(from.security);
  for (auto& [upper, subkey] : from.subkeys) add_subkey(into, std::move(subkey));
}

// Depends on the name alone, not on its neighbours or position, so adding or removing one key
// moves only the cuts close to it. About one name in 256 passes.
bool ends_run(std::string_view upper_name) { return XXH3_64bits(upper_name.data(), upper_name.size()) % kRunBoundary == 0; }

}  // namespace

std::string part_file_name(std::string_view text) {
  XXH128_canonical_t digest;
  // The canonical form has a fixed byte order, so the same text gets the same name on any host.
  XXH128_canonicalFromHash(&digest, XXH3_128bits(text.data(), text.size()));
  return kPartPrefix + to_hex(digest.digest, sizeof digest.digest) + kPartSuffix;
}

bool is_part_file_name(std::string_view name) {
  const size_t prefix = sizeof kPartPrefix - 1;
  const size_t suffix = sizeof kPartSuffix - 1;
  // The length must be 9 + 32 + 5 = 46 characters. With the prefix, suffix and digits all checked,
  // an accepted name cannot hold a path separator.
  if (name.size() != prefix + kPartHashDigits + suffix || !name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix))
    return false;
  for (char c : name.substr(prefix, kPartHashDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Writing.

const std::string& RegistryWriter::security_text(const SecurityInfo& security) {
  // Nothing is remembered before the first call, which therefore makes the text. The returned
  // reference holds only until a call with a different security replaces the text.
  if (last_security_ != security) {
    last_security_ = security;
    last_security_text_ = security_to_json(security).dump();
  }
  return last_security_text_;
}

// Computed from the bottom up and kept by the key's address, so a key is summed once per
// write_root however often it is asked for. The tree must not change in the meantime.
const RegistryWriter::Weight& RegistryWriter::weight(const RegKey& key) {
  if (auto known = weights_.find(&key); known != weights_.end()) return known->second;
  Weight total{1, !key.subkeys.stored().empty()};
  // A stored run counts with the number kept for it, without reading its file.
  for (const StoredSubkeys& part : key.subkeys.stored()) total.keys += part.keys;
  for (const auto& [upper, subkey] : key.subkeys.loaded()) {
    const Weight& below = weight(*subkey);
    total.keys += below.keys;
    total.stored = total.stored || below.stored;
  }
  return weights_.emplace(&key, total).first->second;
}

bool RegistryWriter::in_state_file(const RegKey& key) {
  const Weight& total = weight(key);
  // The `stored` test holds even for a tiny key: a key inside a run is written without a "stored"
  // member, so its stored subkeys would be lost there.
  return total.keys > kKeysInOnePlace || total.stored;
}

void RegistryWriter::write_root(JsonWriter& out, const RegKey& root) {
  // Weights from an earlier save may belong to keys that have since changed, or to addresses now
  // used by other keys.
  weights_.clear();
  write_key(out, root, true);
}

// A key in the state file (`top`) keeps its large subkeys there and its small ones in runs once
// they are many (or were stored so before); a key in a run keeps everything below it.
void RegistryWriter::write_key(JsonWriter& out, const RegKey& key, bool top) {
  out.begin_object();
  out.name("name").latin1(key.name);
  if (key.security) out.name("security").raw(security_text(*key.security));
  out.name("values").begin_array();
  for (const RegValue& value : key.values) write_value(out, value);
  out.end_array();
  size_t small = 0;
  if (top) {
    for (const StoredSubkeys& part : key.subkeys.stored()) small += part.keys;
    for (const auto& [upper, subkey] : key.subkeys.loaded())
      if (!in_state_file(*subkey)) small += weight(*subkey).keys;
  }
  // The limit applies to the small subkeys together: 1024 subkeys with nothing below them stay
  // inline, one more moves them all to runs. Once a run is still stored, runs are used whatever
  // the count, since its keys are not at hand to write inline.
  const bool runs = top && (!key.subkeys.stored().empty() || small > kKeysInOnePlace);
  out.name("keys").begin_array();
  // With runs in use, only the large subkeys are written here; the others follow under "stored".
  for (const auto& [upper, subkey] : key.subkeys.loaded())
    if (!runs || in_state_file(*subkey)) write_key(out, *subkey, top);
  out.end_array();
  if (runs) write_subkeys_in_runs(out, key);
  out.end_object();
}

// The small subkeys in name order, between the runs still stored, cut into runs.
void RegistryWriter::write_subkeys_in_runs(JsonWriter& out, const RegKey& key) {
  std::vector<const RegKey*> run;
  std::string first;
  std::string last;
  size_t run_keys = 0;
  out.name("stored").begin_array();
  auto write_part = [&out](const std::string& file, const std::string& from, const std::string& to, size_t keys) {
    out.begin_object();
    out.name("file").text(file);
    out.name("first").latin1(from);
    out.name("last").latin1(to);
    out.name("keys").number(keys);
    out.end_object();
  };
  auto end_run = [&] {  // writes the run gathered so far
    if (run.empty()) return;
    // Each run is a JSON document of its own. Its file name is a hash of this text, so any change
    // in layout or member order would give unchanged runs new names.
    JsonWriter text(JsonWriter::Layout::compact);
    text.begin_array();
    for (const RegKey* subkey : run) write_key(text, *subkey, false);
    text.end_array();
    // `first`, `last` and `run_keys` still describe the gathered run here, so every caller must
    // end the run before it starts on another key.
    write_part(parts_.store(text.finish()), first, last, run_keys);
    run.clear();
    run_keys = 0;
  };
  const std::vector<StoredSubkeys>& stored = key.subkeys.stored();
  auto next_stored = stored.begin();
  auto keep_stored_before = [&](const std::string* upper) {
    // Walks the stored runs and the loaded keys together, both in name order, and writes out the
    // runs that lie wholly before `upper`, or all that remain for null. The gathered run ends
    // first, so that its range cannot span a stored one.
    for (; next_stored != stored.end() && (!upper || next_stored->last < *upper); ++next_stored) {
      end_run();
      parts_.keep(*next_stored);
      write_part(next_stored->file, next_stored->first, next_stored->last, next_stored->keys);
    }
  };
  for (const auto& [upper, subkey] : key.subkeys.loaded()) {
    keep_stored_before(&upper);
    if (in_state_file(*subkey)) {
      end_run();  // a large key is written in the state file, between runs
      continue;
    }
    const size_t keys = weight(*subkey).keys;
    if (run.empty()) first = upper;
    last = upper;
    run.push_back(subkey.get());
    run_keys += keys;
    // A small key weighs at most 1024 and a run still open holds at most 1023 keys, so a run never
    // exceeds 2047. A run of 1000 that gains a subkey weighing 30 ends at 1030.
    if (ends_run(upper) || run_keys >= kKeysInOnePlace) end_run();
  }
  keep_stored_before(nullptr);
  end_run();
  out.end_array();
}

// Reading.

void RegistryReader::read_root(JsonReader& in, RegKey& root) { read_key(in, root, 0, true); }

StoredSubkeys RegistryReader::read_part(JsonReader& in, size_t depth) {
  StoredSubkeys part;
  // This is the level of the key that owns the run; read_run places the run's keys one level
  // deeper.
  part.depth = depth;
  part.store = store_;
  bool named = false;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "file") {
      part.file = in.text();
      named = true;
    } else if (member == "first") {
      part.first = in.latin1();
    } else if (member == "last") {
      part.last = in.latin1();
    } else if (member == "keys") {
      part.keys = in.whole<size_t>("keys");
    } else {
      in.skip();
    }
  }
  // The name is checked before it is recorded or used to find a file.
  if (!named || !is_part_file_name(part.file)) throw std::invalid_argument("stored keys without a registry file");
  files_named_.insert(part.file);
  if (part.keys == 0 || part.first.empty() || part.first != upper_ascii(part.first) || part.last != upper_ascii(part.last))
    throw std::invalid_argument("the keys stored in '" + part.file + "' lack their count or range");
  return part;
}

// Reads a key into `key` and, one level deeper each call, its subkeys; `depth` is its level below
// its root. A root keeps its own name. Gives the keys read: the key and all below it.
size_t RegistryReader::read_key(JsonReader& in, RegKey& key, size_t depth, bool in_state_file) {
  // Subkeys wait here until the whole object is read, because "stored" may come after "keys" and
  // its ranges are needed to check them.
  std::vector<std::shared_ptr<RegKey>> subkeys;
  size_t keys = 1;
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
      // Looks the security up by its raw JSON text, so repeated text is parsed once. The map keeps
      // views, not copies, so the text being read must outlive the use of this reader.
      auto known = securities_.find(text);
      if (known == securities_.end()) known = securities_.emplace(text, security_from_json(parse_json(text))).first;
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
        // Checked before descending, which also bounds the recursion.
        if (depth == kDeepestKey)
          throw std::invalid_argument("the keys below '" + key.name + "' nest deeper than " + std::to_string(kDeepestKey));
        auto subkey = std::make_shared<RegKey>();
        // The JSON holds no write times, so subkeys take that of their parent.
        subkey->last_write = key.last_write;
        keys += read_key(in, *subkey, depth + 1, in_state_file);
        subkeys.push_back(std::move(subkey));
      }
      has_keys = true;
    } else if (member == "stored" && in_state_file) {
      // Only the state file may name runs; inside a run this member is skipped like an unknown
      // one.
      in.begin_array();
      while (in.next_item()) {
        StoredSubkeys part = read_part(in, depth);
        keys += part.keys;
        key.subkeys.add_stored(std::move(part));
      }
    } else {
      in.skip();
    }
  }
  if (!named || !has_values || !has_keys)
    throw std::invalid_argument("the key '" + key.name + "' lacks its name, values or keys");
  for (std::shared_ptr<RegKey>& subkey : subkeys) {
    if (!valid_key_name(subkey->name))
      throw std::invalid_argument("bad key name '" + subkey->name + "' below '" + key.name + "'");
    const std::string upper = upper_ascii(subkey->name);
    const std::vector<StoredSubkeys>& stored = key.subkeys.stored();
    // Finds the first run that ends at or after the name; the name lies inside it if the run also
    // starts at or before it. With runs A to F and K to P, "H" finds the second and passes, while
    // "M" is refused.
    auto part = std::lower_bound(stored.begin(), stored.end(), upper,
                                 [](const StoredSubkeys& run, const std::string& name) { return run.last < name; });
    if (part != stored.end() && part->first <= upper)
      throw std::invalid_argument("the key '" + subkey->name + "' lies in the range of '" + part->file + "'");
    add_subkey(key, std::move(subkey));
  }
  return keys;
}

std::vector<std::shared_ptr<RegKey>> RegistryReader::read_run(JsonReader& in, const StoredSubkeys& part) {
  std::vector<std::shared_ptr<RegKey>> run;
  std::string previous;
  size_t keys = 0;
  in.begin_array();
  while (in.next_item()) {
    if (part.depth == kDeepestKey) throw std::invalid_argument("the keys nest deeper than " + std::to_string(kDeepestKey));
    auto key = std::make_shared<RegKey>();
    key->last_write = to_filetime(std::filesystem::file_time_type::clock::now());
    keys += read_key(in, *key, part.depth + 1, false);
    const std::string upper = upper_ascii(key->name);
    // read_key checks the names of subkeys but not that of the key it is given, so the top keys of
    // a run are checked here. Names must strictly rise, so a duplicate is refused rather than
    // merged.
    if (!valid_key_name(key->name) || upper < part.first || upper > part.last || (!run.empty() && upper <= previous))
      throw std::invalid_argument("the key '" + key->name + "' is out of its place");
    previous = upper;
    run.push_back(std::move(key));
  }
  // The emptiness test comes first because front() needs an element. The count includes nested
  // keys, as the writer's `run_keys` does.
  if (run.empty() || upper_ascii(run.front()->name) != part.first || previous != part.last || keys != part.keys)
    throw std::invalid_argument("the keys do not match the range and count the machine keeps for them");
  return run;
}

}  // namespace winsim
