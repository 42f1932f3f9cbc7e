/*
 * Holds the registry as a tree of shared keys under two real roots, local machine and users; the
 * current user and classes roots are views into that tree. Paths are taken apart one name at a
 * time, and each name is looked up in upper case among its parent's subkeys, which may still lie
 * in a store and are loaded when needed. Values and subkeys keep small indexes beside the data,
 * and each change has to keep these in step. A key removed from the tree lives on while someone
 * holds it, marked as deleted.
 */
#include "winsim/registry.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "winsim/default_access.h"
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

// Calls `visit` with each non-empty part of a path ("A\B\C") until it returns false.
template <typename Visit>
void for_each_part(std::string_view path, Visit&& visit) {
  // Empty parts are skipped, so "\A\\B" visits A and B, and an empty path visits nothing. After
  // the last part start becomes size + 1, which ends the loop.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start && !visit(path.substr(start, end - start))) return;
    start = end + 1;
  }
}

}  // namespace

// Maps a name to one of 64 bits from its length and its first and last characters, ignoring case.
// "Path" gives 4 * 7 + 80 * 3 + 72 = 340, and 340 % 64 is bit 20. The empty name is handled first,
// as it has no first character.
std::uint64_t RegValues::name_bit(std::string_view name) {
  if (name.empty()) return 1;
  auto upper = [](char c) { return unsigned(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  return std::uint64_t(1) << ((name.size() * 7 + upper(name.front()) * 3 + upper(name.back())) % 64);
}

// Small sets are scanned, larger ones go through the position map. The pointer is good until a
// value is added or erased.
RegValue* RegValues::find(std::string_view name) {
  if (values_.size() < kIndexedFrom) {
    // A clear bit proves that the name is absent. A set bit may come from another name, so the
    // scan still decides.
    if (!(name_bits_ & name_bit(name))) return nullptr;
    for (RegValue& value : values_)
      if (equal_ignoring_case(value.name, name)) return &value;
    return nullptr;
  }
  auto found = positions_.find(upper_ascii(name));
  return found == positions_.end() ? nullptr : &values_[found->second];
}

const RegValue* RegValues::find(std::string_view name) const { return const_cast<RegValues*>(this)->find(name); }

// Rebuilds the bits and the positions from the values. Below kIndexedFrom the position map stays
// empty, and set() reads that as no map being in use.
void RegValues::index() {
  name_bits_ = 0;
  for (const RegValue& value : values_) name_bits_ |= name_bit(value.name);
  positions_.clear();
  if (values_.size() < kIndexedFrom) return;
  for (size_t i = 0; i < values_.size(); ++i) positions_.emplace(upper_ascii(values_[i].name), i);
}

void RegValues::set(std::string_view name, DWORD type, std::vector<BYTE> data) {
  // An existing value keeps its place and the spelling of its name.
  if (RegValue* value = find(name)) {
    value->type = type;
    value->data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
  name_bits_ |= name_bit(name);
  // With a map in use only the new position is added. On reaching the limit the map is built for
  // all values at once.
  if (!positions_.empty()) {
    positions_.emplace(upper_ascii(name), values_.size() - 1);
  } else if (values_.size() == kIndexedFrom) {
    index();
  }
}

bool RegValues::erase(std::string_view name) {
  const RegValue* value = find(name);
  if (!value) return false;
  values_.erase(values_.begin() + (value - values_.data()));
  // Values behind the erased one have moved down by one, and its bit may be shared with another
  // name, so both are built anew.
  index();
  return true;
}

// Copies the pointers, so both sides share the same key objects. The remembered place is an
// iterator into the old contents and cannot be carried over.
RegSubkeys& RegSubkeys::operator=(const RegSubkeys& other) {
  map_ = other.map_;
  stored_ = other.stored_;
  place_.reset();
  return *this;
}

RegSubkeys& RegSubkeys::operator=(RegSubkeys&& other) noexcept {
  map_ = std::move(other.map_);
  stored_ = std::move(other.stored_);
  place_.reset();
  // The entries have moved away, so the source's remembered place no longer belongs to it.
  other.place_.reset();
  return *this;
}

std::pair<RegSubkeys::iterator, bool> RegSubkeys::emplace(std::string upper, std::shared_ptr<RegKey> key) {
  // A stored key of this name has to be in the map first, or the new one would take its slot and
  // clash with it when the part is loaded later.
  load_covering(upper);
  auto result = map_.try_emplace(std::move(upper), std::move(key));
  // An entry inserted before the remembered one pushes its index up: 5 becomes 6.
  if (result.second && place_ && result.first->first < place_->first->first) ++place_->second;
  return result;
}

// Parts must come in ascending order without overlap, because load_covering finds them by binary
// search.
void RegSubkeys::add_stored(StoredSubkeys part) {
  if (part.first > part.last || (!stored_.empty() && stored_.back().last >= part.first))
    throw std::invalid_argument("the stored subkeys from '" + part.first + "' to '" + part.last +
                                "' overlap others or are out of order");
  stored_.push_back(std::move(part));
}

void RegSubkeys::load_all() const {
  while (!stored_.empty()) load(stored_.size() - 1);
}

void RegSubkeys::load_covering(std::string_view upper) const {
  auto part = std::lower_bound(stored_.begin(), stored_.end(), upper,
                               [](const StoredSubkeys& stored, std::string_view name) { return stored.last < name; });
  // The search gives the first part that ends at or after the name, which may still begin behind
  // it. With parts B to D and H to K, "C" loads the first part, while "F" arrives at the second
  // and loads nothing.
  if (part != stored_.end() && part->first <= upper) load(size_t(part - stored_.begin()));
}

void RegSubkeys::load(size_t part) const {
  // Read first: a part that cannot be read stays stored, and so fails again on its next use.
  std::vector<std::shared_ptr<RegKey>> keys = stored_[part].store->load(stored_[part]);
  // When the name is taken, try_emplace does not move from the key, so the message can still use
  // it.
  for (std::shared_ptr<RegKey>& key : keys)
    if (!map_.try_emplace(upper_ascii(key->name), std::move(key)).second)
      throw std::logic_error("a stored subkey '" + key->name + "' was there already");
  stored_.erase(stored_.begin() + std::ptrdiff_t(part));
  // The loaded keys may sort before the remembered place and so make its index wrong.
  place_.reset();
}

void RegSubkeys::erase(const_iterator position) {
  // The remembered place is moved off the entry before the entry is erased, since its iterator
  // would dangle afterwards.
  if (place_) {
    if (position == place_->first) {
      place_->first = std::next(position);  // the next subkey takes the same index
      if (place_->first == map_.end()) place_.reset();
    } else if (position->first < place_->first->first) {
      --place_->second;
    }
  }
  map_.erase(position);
}

// Finds a subkey by its index in sorted order. The index counts stored subkeys too, so all of them
// are loaded first. Reading indexes in a row costs one step each: of 1000 subkeys, index 900 is 99
// steps from the last but one step from a remembered 899.
const std::shared_ptr<RegKey>* RegSubkeys::at(size_t index) const {
  load_all();
  if (index >= map_.size()) return nullptr;
  // Steps from the nearest known place: the first, the last or the last one read.
  const_iterator from = map_.begin();
  size_t from_index = 0;
  if (map_.size() - index < index) {
    from = std::prev(map_.end());
    from_index = map_.size() - 1;
  }
  // The indexes are unsigned, so the smaller is taken from the larger.
  auto distance = [](size_t a, size_t b) { return a > b ? a - b : b - a; };
  if (place_ && distance(place_->second, index) < distance(from_index, index)) {
    from = place_->first;
    from_index = place_->second;
  }
  if (index >= from_index) {
    from = std::next(from, std::ptrdiff_t(index - from_index));
  } else {
    from = std::prev(from, std::ptrdiff_t(from_index - index));
  }
  place_.emplace(from, index);
  return &from->second;
}

RegValue* RegKey::find_value(std::string_view value_name) { return values.find(value_name); }

const RegValue* RegKey::find_value(std::string_view value_name) const { return values.find(value_name); }

// One byte per character and a closing zero, so "AB" gives 41 42 00.
std::vector<BYTE> reg_sz_bytes(std::string_view text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Lowest byte first: 0x12345678 gives 78 56 34 12.
std::vector<BYTE> reg_dword_bytes(DWORD value) {
  return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// Each string ends in a zero and one more zero ends the list: "a" and "bc" give 61 00 62 63 00 00.
// An empty list is a single zero.
std::vector<BYTE> reg_multi_sz_bytes(const std::vector<std::string>& strings) {
  std::vector<BYTE> bytes;
  for (const std::string& text : strings) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

// Empty strings are dropped, so the zero that ends the list adds nothing. A last string without
// its zero is still returned.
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
  key.values.set(name, type, std::move(data));
  key.last_write = now_filetime();
}

std::vector<std::string> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  for_each_part(path, [&parts](std::string_view part) {
    parts.emplace_back(part);
    return true;
  });
  return parts;
}

bool valid_key_name(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.find('\\') == std::string_view::npos;
}

Registry::Registry() : hklm_(new_key("HKEY_LOCAL_MACHINE")), hku_(new_key("HKEY_USERS")) { add_standard_keys(); }

// The classes root and CurrentControlSet are both resolved to keys made here.
void Registry::add_standard_keys() {
  create(std::string("HKLM\\SOFTWARE\\Classes"));
  create(std::string("HKLM\\SYSTEM\\ControlSet001"));
  create(std::string("HKU\\.DEFAULT"));
}

std::shared_ptr<RegKey> Registry::classes_root() const { return walk(hklm_, "SOFTWARE\\Classes"); }

// Looked up on each call, so it is null before a SID is set and also once that user's key has been
// removed.
std::shared_ptr<RegKey> Registry::current_user() const {
  return current_user_sid_.empty() ? nullptr : subkey(hku_, current_user_sid_);
}

void Registry::set_current_user_sid(std::string sid) {
  current_user_sid_ = std::move(sid);
  create_subkey(hku_, current_user_sid_);
}

namespace {

enum class RootName { none, local_machine, users, current_user, classes_root };

RootName root_named(std::string_view name) {
  auto is = [&](const char* short_name, const char* long_name) {
    return equal_ignoring_case(name, short_name) || equal_ignoring_case(name, long_name);
  };
  if (is("HKLM", "HKEY_LOCAL_MACHINE")) return RootName::local_machine;
  if (is("HKU", "HKEY_USERS")) return RootName::users;
  if (is("HKCU", "HKEY_CURRENT_USER")) return RootName::current_user;
  if (is("HKCR", "HKEY_CLASSES_ROOT")) return RootName::classes_root;
  return RootName::none;
}

}  // namespace

std::shared_ptr<RegKey> Registry::root(std::string_view name) const {
  switch (root_named(name)) {
    case RootName::local_machine: return hklm_;
    case RootName::users: return hku_;
    case RootName::current_user: return current_user();
    case RootName::classes_root: return classes_root();
    case RootName::none: break;
  }
  return nullptr;
}

// Rewrites a root into the place where its keys really lie: for the user S-1-5-21-1,
// "HKCU\Software" becomes "HKU\S-1-5-21-1\Software". A path with an unknown root comes back
// unchanged.
std::string Registry::hive_path(std::string_view path) const {
  // Without a backslash the whole path is the root and the rest is empty.
  const size_t root_end = std::min(path.find('\\'), path.size());
  const std::string rest(path.substr(root_end));
  switch (root_named(path.substr(0, root_end))) {
    case RootName::local_machine: return "HKLM" + rest;
    case RootName::users: return "HKU" + rest;
    case RootName::current_user: return "HKU\\" + current_user_sid_ + rest;
    case RootName::classes_root: return "HKLM\\SOFTWARE\\Classes" + rest;
    case RootName::none: break;
  }
  return std::string(path);
}

// A key's own security wins. Otherwise the nearest key above that has one passes on what it lets
// others inherit, and when that yields nothing the default for the path applies.
SecurityInfo Registry::security(const RegKey& key, std::string_view hive_path) const {
  if (key.security) return *key.security;
  const std::vector<std::string> parts = split_key_path(hive_path);
  std::shared_ptr<RegKey> above = parts.empty() ? nullptr : root(parts[0]);
  const SecurityInfo* nearest = above && above->security ? &*above->security : nullptr;
  // Walks from the root down and stops before the last part, which is the key itself. The last
  // security found on the way is the nearest one.
  for (size_t i = 1; above && i + 1 < parts.size(); ++i) {
    above = subkey(above, parts[i]);
    if (above && above->security) nearest = &*above->security;
  }
  std::optional<SecurityInfo> inherited = nearest ? inherited_security(*nearest) : std::nullopt;
  return inherited ? std::move(*inherited) : default_key_security(hive_path);
}

namespace {

// The upper-case form of a key name, by which its parent files it; `buffer` holds it.
const std::string& filed_name(std::string_view name, std::string& buffer) {
  buffer.assign(name);
  for (char& c : buffer)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return buffer;
}

}  // namespace

const std::shared_ptr<RegKey>* Registry::find_subkey(const RegKey& parent, std::string_view name,
                                                     std::string& buffer) const {
  // Points at the buffer itself, so the replacement below also changes the name that is looked up.
  const std::string* filed = &filed_name(name, buffer);
  // The alias holds directly under HKLM\SYSTEM alone, told by comparing the parent's address; a
  // key of that name elsewhere is an ordinary key.
  if (*filed == "CURRENTCONTROLSET") {
    auto system = hklm_->subkeys.find("SYSTEM");
    if (system != hklm_->subkeys.end() && system->second.get() == &parent) buffer = "CONTROLSET001";
  }
  auto it = parent.subkeys.find(*filed);
  return it == parent.subkeys.end() ? nullptr : &it->second;
}

// Returns the slot in the parent's map, existing or new. The parent's write time changes only when
// a key is added. The key keeps the spelling given here, while the map files it in upper case.
const std::shared_ptr<RegKey>& Registry::create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                                       std::string& buffer, bool* created) {
  if (created) *created = false;
  if (const std::shared_ptr<RegKey>* existing = find_subkey(*parent, name, buffer)) return *existing;
  const std::shared_ptr<RegKey>& key = parent->subkeys.emplace(filed_name(name, buffer), new_key(std::string(name))).first->second;
  parent->last_write = now_filetime();
  if (created) *created = true;
  return key;
}

std::shared_ptr<RegKey> Registry::subkey(const std::shared_ptr<RegKey>& parent, std::string_view name) const {
  std::string buffer;
  const std::shared_ptr<RegKey>* key = parent ? find_subkey(*parent, name, buffer) : nullptr;
  return key ? *key : nullptr;
}

std::shared_ptr<RegKey> Registry::create_subkey(const std::shared_ptr<RegKey>& parent, std::string_view name,
                                                bool* created) {
  std::string buffer;
  return create_subkey(parent, name, buffer, created);
}

// An empty path gives the starting key back. The pointer moves from slot to slot without copying
// shared pointers, and the key reached is copied once at the end.
std::shared_ptr<RegKey> Registry::walk(std::shared_ptr<RegKey> from, std::string_view relative) const {
  std::string buffer;
  const std::shared_ptr<RegKey>* key = &from;
  for_each_part(relative, [&](std::string_view part) {
    key = *key ? find_subkey(**key, part, buffer) : nullptr;
    return key != nullptr;
  });
  return key ? *key : nullptr;
}

namespace {

// Follows a full path from its root one part at a time: `step` gives the next key's slot (null when
// there is none). The key reached; null when a root or a step finds none.
template <typename Step>
std::shared_ptr<RegKey> follow_path(const Registry& registry, std::string_view path, Step&& step) {
  std::shared_ptr<RegKey> root_key;
  const std::shared_ptr<RegKey>* key = nullptr;
  for_each_part(path, [&](std::string_view part) {
    if (!key) {
      // root() returns by value, so the result needs a variable here for the pointer to refer to.
      root_key = registry.root(part);
      key = &root_key;
    } else {
      key = step(*key, part);
    }
    return key && *key;
  });
  return key ? *key : nullptr;
}

}  // namespace

std::shared_ptr<RegKey> Registry::open(std::string_view path) const {
  std::string buffer;
  return follow_path(*this, path, [&](const std::shared_ptr<RegKey>& key, std::string_view part) {
    return find_subkey(*key, part, buffer);
  });
}

// Creates whatever is missing along the path and gives the last key, or null, with nothing
// created, when the root is unknown.
std::shared_ptr<RegKey> Registry::create(std::string_view path) {
  size_t depth = 0;
  for_each_part(path, [&](std::string_view) {
    ++depth;
    return true;
  });
  // Checked before the walk, so a path that is too deep leaves no keys behind. The root does not
  // count: "HKLM\A\B" has three parts and two levels.
  if (depth > 0 && depth - 1 > kDeepestKey)
    throw std::invalid_argument("the key '" + std::string(path.substr(0, 60)) + "...' nests " +
                                std::to_string(depth - 1) + " levels deep, more than " + std::to_string(kDeepestKey));
  std::string buffer;
  return follow_path(*this, path, [&](const std::shared_ptr<RegKey>& key, std::string_view part) {
    return &create_subkey(key, part, buffer, nullptr);
  });
}

// Creates nothing; a missing key and a missing value both give null.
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
  // Starts from the security in force now, inherited or default, which then becomes the key's own.
  SecurityInfo security = this->security(*key, hive_path(path));
  // No DACL means full access for everyone, whereas a DACL holding just the denial would shut
  // everyone out entirely. The allowing entry keeps the rest of the access open.
  if (!security.dacl) security.dacl = std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, kEveryoneSid}};
  // Entries are evaluated in order, so the denial has to stand before those that allow.
  security.dacl->insert(security.dacl->begin(), Ace{ACCESS_DENIED_ACE_TYPE, 0, access, kEveryoneSid});
  key->security = std::move(security);
}

namespace {

// Only keys read from the machine folder can have handles: the stored ones are left stored.
void mark_deleted(RegKey& key) {
  key.deleted = true;
  for (auto& [name, subkey] : key.subkeys.loaded()) mark_deleted(*subkey);
}

}  // namespace

// The key must be a child of this parent. It is taken by value because erasing the map entry may
// drop the last other reference, and the key is still needed for marking. Its own name is used for
// the lookup, so a key reached as CurrentControlSet is found under its real name.
void Registry::detach(RegKey& parent, std::shared_ptr<RegKey> key) {
  parent.subkeys.erase(parent.subkeys.find(upper_ascii(key->name)));
  parent.last_write = now_filetime();
  mark_deleted(*key);
}

// Removes the key with everything below it. A path with a root alone is refused, so the roots
// stay.
bool Registry::remove(std::string_view path) {
  std::vector<std::string> parts = split_key_path(path);
  if (parts.size() < 2) return false;
  std::shared_ptr<RegKey> parent = root(parts[0]);
  for (size_t i = 1; parent && i + 1 < parts.size(); ++i) parent = subkey(parent, parts[i]);
  std::shared_ptr<RegKey> key = subkey(parent, parts.back());
  if (!key) return false;
  detach(*parent, std::move(key));
  return true;
}

// Compares addresses, not names. The roots are searched but not compared themselves, so passing
// one returns false.
bool Registry::remove(const RegKey& key) {
  // Keys know no parent: the one that holds it is looked for from the roots, among the keys read
  // (a key is read with the keys above it).
  std::vector<std::shared_ptr<RegKey>> pending{hklm_, hku_};
  while (!pending.empty()) {
    std::shared_ptr<RegKey> holder = std::move(pending.back());
    pending.pop_back();
    for (const auto& [name, subkey] : holder->subkeys.loaded()) {
      if (subkey.get() == &key) {
        detach(*holder, subkey);  // a copy of the pointer: the map entry goes
        return true;
      }
      pending.push_back(subkey);
    }
  }
  return false;
}

}  // namespace winsim
