#include "winsim/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "host_files.h"

namespace fs = std::filesystem;

namespace winsim {

namespace {

constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr size_t kLongestName = 255;
constexpr size_t kLongestPath = 32767;

// Calls `visit` with each non-empty part of a "\"-separated path; stops when it returns false.
template <class Visit>
bool for_each_part(std::string_view path, Visit visit) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start && !visit(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The parts below "C:\" of a full path.
std::vector<std::string_view> parts_below_root(std::string_view full) {
  std::vector<std::string_view> parts;
  if (full.size() > 3) {
    for_each_part(full.substr(3), [&](std::string_view part) {
      parts.push_back(part);
      return true;
    });
  }
  return parts;
}

// Adds the parts of a "\"-separated path to `parts`, resolving "." and "..", which stops at the root.
bool add_parts(std::vector<std::string_view>& parts, std::string_view path) {
  return for_each_part(path, [&](std::string_view part) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      if (!plain_name(part)) return false;
      parts.push_back(part);
    }
    return true;
  });
}

bool on_drive_c(std::string_view path) {
  return path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':';
}

std::int64_t timespec_nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// A time in nanoseconds since 1970 as Windows counts it: 100-nanosecond ticks since 1601.
FILETIME filetime_since_unix(std::int64_t nanoseconds) {
  const std::uint64_t ticks = std::uint64_t(nanoseconds / 100) + 116444736000000000ULL;
  return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

// The clock that file times are taken from, in its own ticks: a folder whose time is not before
// the tick its index was read in may change again without its time changing.
std::int64_t coarse_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return timespec_nanoseconds(now);
}

}  // namespace

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  auto same = [](char a, char b) { return equal_ignoring_case(std::string_view(&a, 1), std::string_view(&b, 1)); };
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestName || name == "." || name == "..") return false;
  for (char c : name) {
    switch (c) {
      case '\\': case '/': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return false;
      default:
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
  }
  return true;
}

std::optional<std::string> full_windows_path(std::string_view path, std::string_view current_dir) {
  if (path.empty() || path.size() > kLongestPath) return std::nullopt;
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.rfind("\\\\", 0) == 0) return std::nullopt;  // network and device paths are not served

  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!on_drive_c(rest)) return std::nullopt;
    rest.remove_prefix(2);
  }
  std::vector<std::string_view> parts;  // views into `text` and `current_dir`
  parts.reserve(16);
  if (rest.empty() || rest[0] != '\\') {  // relative to the current folder
    if (!on_drive_c(current_dir) || current_dir.size() > kLongestPath || !add_parts(parts, current_dir.substr(2)))
      return std::nullopt;
  }
  if (!add_parts(parts, rest)) return std::nullopt;
  std::string full = "C:\\";
  full.reserve(text.size() + current_dir.size() + 1);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) full += '\\';
    full += parts[i];
  }
  if (full.size() > kLongestPath) return std::nullopt;
  return full;
}

std::string parent_path(std::string_view full) {
  size_t slash = full.find_last_of('\\');
  if (slash == std::string_view::npos || slash <= 2) return "C:\\";
  return std::string(full.substr(0, slash));
}

std::string file_name_of(std::string_view full) {
  size_t slash = full.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? full : full.substr(slash + 1));
}

FILETIME to_filetime(fs::file_time_type time) {
  using namespace std::chrono;
  return filetime_since_unix(duration_cast<nanoseconds>(file_clock::to_sys(time).time_since_epoch()).count());
}

const FileSystem::FolderIndex* FileSystem::folder_index(const fs::path& folder) const {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
  FolderIndex& index = indexes_[folder.string()];
  const std::int64_t stamp = timespec_nanoseconds(status.st_mtim);
  const bool current = index.device == status.st_dev && index.inode == status.st_ino && index.stamp == stamp &&
                       stamp < index.taken_at;
  if (!current) {
    index = FolderIndex{};
    index.taken_at = coarse_now();
    if (::stat(folder.c_str(), &status) != 0) return nullptr;
    index.device = status.st_dev;
    index.inode = status.st_ino;
    index.stamp = timespec_nanoseconds(status.st_mtim);
    // Read with readdir: a folder of the drive may hold thousands of entries.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return &index;
    while (const dirent* found = ::readdir(listing)) {
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = found->d_type;
      struct stat entry_status {};
      if (type == DT_UNKNOWN && ::fstatat(::dirfd(listing), found->d_name, &entry_status, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISLNK(entry_status.st_mode) ? DT_LNK : S_ISDIR(entry_status.st_mode) ? DT_DIR : DT_REG;
      index.entries.try_emplace(upper_ascii(name), HostEntry{std::string(name), type == DT_LNK, type == DT_DIR});
    }
    ::closedir(listing);
  }
  return &index;
}

std::optional<FileSystem::HostEntry> FileSystem::find_entry(const fs::path& folder, std::string_view name,
                                                            bool* is_folder) const {
  std::lock_guard<std::mutex> hold(indexes_lock_);
  const FolderIndex* index = folder_index(folder);
  if (is_folder) *is_folder = index != nullptr;
  if (!index) return std::nullopt;
  auto found = index->entries.find(upper_ascii(name));
  if (found == index->entries.end()) return std::nullopt;
  return found->second;
}

FileSystem::FileSystem(fs::path drive_c, const std::string* current_directory)
    : drive_c_(std::move(drive_c)), current_directory_(current_directory) {}

std::optional<std::string> FileSystem::full_path(std::string_view path) const {
  return full_windows_path(path, current_directory_ ? std::string_view(*current_directory_) : std::string_view());
}

std::string FileSystem::checked_full_path(std::string_view path) const {
  std::optional<std::string> full = full_path(path);
  if (!full) throw std::invalid_argument("refused path '" + std::string(path) + "': not a path on drive C:");
  return *full;
}

FileSystem::Lookup FileSystem::lookup(std::string_view path) const {
  std::optional<std::string> full = full_path(path);
  return full ? lookup_full(*full) : Lookup{};
}

FileSystem::Lookup FileSystem::lookup_full(const std::string& full) const {
  ++touches_;
  Lookup result;
  result.host = drive_c_;
  const std::vector<std::string_view> parts = parts_below_root(full);
  bool folder = true;  // whether result.host is a folder
  for (size_t i = 0; i < parts.size(); ++i) {
    std::optional<HostEntry> entry = folder ? find_entry(result.host, parts[i], &folder) : std::nullopt;
    if (!entry) {
      result.parent_exists = folder && i + 1 == parts.size();
      for (size_t j = i; j < parts.size(); ++j) result.host /= parts[j];
      return result;
    }
    if (entry->link) return Lookup{};
    result.host /= entry->name;
    folder = entry->folder;
  }
  std::error_code error;
  result.exists = parts.empty() ? fs::exists(result.host, error) : true;
  result.parent_exists = true;
  return result;
}

std::optional<std::string> FileSystem::windows_path(const fs::path& host) const {
  std::error_code error;
  const fs::path drive = fs::weakly_canonical(drive_c_, error);
  const fs::path file = fs::weakly_canonical(host, error);
  if (error) return std::nullopt;
  const fs::path below = file.lexically_relative(drive);
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  std::string path = "C:";
  for (const fs::path& part : below) {
    if (part != ".") path += "\\" + part.string();
  }
  // Names the drive cannot hold are refused as any path is.
  return full_windows_path(path == "C:" ? "C:\\" : path, "C:\\");
}

std::optional<DWORD> FileSystem::attributes(std::string_view path) const {
  std::optional<std::string> full = full_path(path);
  if (!full) return std::nullopt;
  Lookup found = lookup_full(*full);
  if (!found.exists) return std::nullopt;
  std::error_code error;
  return attributes_of(*full, fs::is_directory(found.host, error));
}

DWORD FileSystem::attributes_of(const std::string& full, bool folder) const {
  auto stored = attributes_.find(upper_ascii(full));
  if (folder) return FILE_ATTRIBUTE_DIRECTORY | (stored == attributes_.end() ? 0 : stored->second);
  if (stored == attributes_.end()) return FILE_ATTRIBUTE_ARCHIVE;
  return stored->second == 0 ? DWORD(FILE_ATTRIBUTE_NORMAL) : stored->second;
}

bool FileSystem::set_attributes(std::string_view path, DWORD attributes) {
  std::optional<std::string> full = full_path(path);
  if (!full || !lookup_full(*full).exists) return false;
  attributes_[upper_ascii(*full)] = attributes & kSettableAttributes;
  return true;
}

void FileSystem::forget_attributes(std::string_view path) {
  if (std::optional<std::string> full = full_path(path)) attributes_.erase(upper_ascii(*full));
}

void FileSystem::set_stored_attributes(const std::map<std::string, DWORD>& attributes) {
  std::map<std::string, DWORD> kept;
  for (const auto& [path, value] : attributes) kept[upper_ascii(checked_full_path(path))] = value & kSettableAttributes;
  attributes_ = std::move(kept);
}

std::optional<SecurityInfo> FileSystem::own_security(std::string_view path) const {
  std::optional<std::string> full = full_path(path);
  auto it = full ? security_.find(upper_ascii(*full)) : security_.end();
  if (it == security_.end()) return std::nullopt;
  return it->second;
}

void FileSystem::set_security(std::string_view path, SecurityInfo security) {
  security_[upper_ascii(checked_full_path(path))] = std::move(security);
}

void FileSystem::forget_security(std::string_view path) {
  if (std::optional<std::string> full = full_path(path)) security_.erase(upper_ascii(*full));
}

namespace {

// Re-keys the entries of a path map kept by upper-case full path from `from` (and below) to `to`.
template <class Value>
void rename_entries(std::map<std::string, Value>& entries, const std::string& from, const std::string& to) {
  auto at_or_below = [](const std::string& key, const std::string& path) {
    return key == path || (key.size() > path.size() && key.compare(0, path.size(), path) == 0 &&
                           key[path.size()] == '\\');
  };
  std::erase_if(entries, [&](const auto& entry) { return at_or_below(entry.first, to); });
  std::map<std::string, Value> moved;
  std::erase_if(entries, [&](const auto& entry) {
    if (!at_or_below(entry.first, from)) return false;
    moved.emplace(to + entry.first.substr(from.size()), entry.second);
    return true;
  });
  entries.merge(moved);
}

}  // namespace

void FileSystem::rename_kept_data(std::string_view from, std::string_view to) {
  const std::optional<std::string> old_path = full_path(from);
  const std::optional<std::string> new_path = full_path(to);
  if (!old_path || !new_path) return;
  const std::string old_upper = upper_ascii(*old_path);
  const std::string new_upper = upper_ascii(*new_path);
  if (old_upper == new_upper) return;  // a new case of the same name
  rename_entries(attributes_, old_upper, new_upper);
  rename_entries(security_, old_upper, new_upper);
}

void FileSystem::make_folders(std::string_view path) { make_full_folders(checked_full_path(path)); }

void FileSystem::make_full_folders(const std::string& full) {
  fs::path host = drive_c_;
  for (std::string_view part : parts_below_root(full)) {
    std::error_code error;
    if (std::optional<HostEntry> entry = find_entry(host, part)) {
      if (!entry->folder)
        throw std::runtime_error("cannot make the folder " + full + ": " + std::string(part) + " is not a folder");
      host /= entry->name;
      continue;
    }
    host /= part;
    if (!fs::create_directory(host, error) && error)
      throw std::runtime_error("cannot make the folder " + full + ": " + error.message());
  }
}

void FileSystem::write(std::string_view path, std::string_view bytes) {
  const std::string full = checked_full_path(path);
  make_full_folders(parent_path(full));
  Lookup found = lookup_full(full);
  if (found.host.empty()) throw std::invalid_argument("refused path '" + full + "': a symbolic link");
  const Descriptor out = open_drive_file(*this, found.host, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out || !write_whole(out.get(), bytes)) throw std::runtime_error("cannot write " + full + ": " + open_error_text(errno));
}

std::optional<std::string> FileSystem::read(std::string_view path) const {
  Lookup found = lookup(path);
  std::error_code error;
  if (!found.exists || fs::is_directory(found.host, error)) return std::nullopt;
  const Descriptor in = open_drive_file(*this, found.host, O_RDONLY);
  return in ? read_whole(in) : std::nullopt;
}

std::optional<std::vector<FileSystem::Name>> FileSystem::names(std::string_view folder) const {
  const std::optional<std::string> full = full_path(folder);
  if (!full) return std::nullopt;
  const Lookup found = lookup_full(*full);
  if (!found.exists) return std::nullopt;
  std::lock_guard<std::mutex> hold(indexes_lock_);
  const FolderIndex* index = folder_index(found.host);
  if (!index) return std::nullopt;
  std::vector<Name> names;
  names.reserve(index->entries.size());
  for (const auto& [upper, entry] : index->entries)
    if (!entry.link) names.push_back(Name{entry.name, entry.folder});
  return names;
}

std::optional<std::vector<FileSystem::Entry>> FileSystem::list(std::string_view folder) const {
  const std::optional<std::string> full = full_path(folder);
  if (!full) return std::nullopt;
  Lookup found = lookup_full(*full);
  std::error_code error;
  if (!found.exists || !fs::is_directory(found.host, error)) return std::nullopt;
  std::vector<std::pair<std::string, Entry>> sorted;  // by upper-case name
  std::string prefix = *full;
  if (prefix.back() != '\\') prefix += '\\';
  for (fs::directory_iterator it(found.host, error), end; !error && it != end; it.increment(error)) {
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    Entry entry;
    entry.name = it->path().filename().string();
    const bool folder = S_ISDIR(status.st_mode);
    entry.attributes = attributes_of(prefix + entry.name, folder);
    if (!folder) entry.size = std::uint64_t(status.st_size);
    entry.write_time = filetime_since_unix(timespec_nanoseconds(status.st_mtim));
    sorted.emplace_back(upper_ascii(entry.name), std::move(entry));
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> entries;
  entries.reserve(sorted.size());
  for (auto& [upper, entry] : sorted) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace winsim
