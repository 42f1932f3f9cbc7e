#include "winsim/files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace winsim {

namespace {

constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::vector<std::string> split_path(std::string_view path) {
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

// The parts below "C:\" of a full path.
std::vector<std::string> parts_below_root(std::string_view full) {
  return full.size() <= 3 ? std::vector<std::string>{} : split_path(full.substr(3));
}

// The entry of `folder` whose name equals `name` in any case.
std::optional<fs::path> find_entry(const fs::path& folder, std::string_view name) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (equal_ignoring_case(it->path().filename().string(), name)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upper_ascii(a) == upper_ascii(b);
}

std::optional<std::string> full_windows_path(std::string_view path, std::string_view current_dir) {
  if (path.empty()) return std::nullopt;
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.find_first_of("*?<>|\"") != std::string::npos) return std::nullopt;
  if (text.rfind("\\\\", 0) == 0) return std::nullopt;  // network paths are not served

  std::string absolute;
  if (text.size() >= 2 && text[1] == ':') {
    if (text[0] != 'C' && text[0] != 'c') return std::nullopt;
    std::string rest = text.substr(2);
    if (!rest.empty() && rest[0] == '\\') {
      absolute = "C:" + rest;
    } else {
      absolute = std::string(current_dir) + "\\" + rest;
    }
    if (text.find(':', 2) != std::string::npos) return std::nullopt;
  } else if (text[0] == '\\') {
    absolute = "C:" + text;
  } else {
    if (text.find(':') != std::string::npos) return std::nullopt;
    absolute = std::string(current_dir) + "\\" + text;
  }
  if (absolute.size() < 2 || (absolute[0] != 'C' && absolute[0] != 'c') || absolute[1] != ':') return std::nullopt;

  std::vector<std::string> parts;
  for (std::string& part : split_path(absolute.substr(2))) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string full = "C:\\";
  for (size_t i = 0; i < parts.size(); ++i) full += (i ? "\\" : "") + parts[i];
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
  const auto since_unix = duration_cast<nanoseconds>(file_clock::to_sys(time).time_since_epoch()).count();
  const std::uint64_t ticks = std::uint64_t(since_unix / 100) + 116444736000000000ULL;
  return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

FileSystem::FileSystem(fs::path drive_c) : drive_c_(std::move(drive_c)) {}

FileSystem::Lookup FileSystem::lookup(std::string_view full) const {
  Lookup result;
  result.host = drive_c_;
  const std::vector<std::string> parts = parts_below_root(full);
  std::error_code error;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!fs::is_directory(result.host, error)) {
      for (size_t j = i; j < parts.size(); ++j) result.host /= parts[j];
      return result;
    }
    std::optional<fs::path> entry = find_entry(result.host, parts[i]);
    if (!entry) {
      result.parent_exists = i + 1 == parts.size();
      for (size_t j = i; j < parts.size(); ++j) result.host /= parts[j];
      return result;
    }
    result.host = *entry;
  }
  result.exists = fs::exists(result.host, error);
  result.parent_exists = true;
  return result;
}

std::optional<DWORD> FileSystem::attributes(std::string_view full) const {
  Lookup found = lookup(full);
  if (!found.exists) return std::nullopt;
  std::error_code error;
  const bool folder = fs::is_directory(found.host, error);
  auto stored = attributes_.find(upper_ascii(full));
  if (folder) return FILE_ATTRIBUTE_DIRECTORY | (stored == attributes_.end() ? 0 : stored->second);
  if (stored == attributes_.end()) return FILE_ATTRIBUTE_ARCHIVE;
  return stored->second == 0 ? DWORD(FILE_ATTRIBUTE_NORMAL) : stored->second;
}

bool FileSystem::set_attributes(std::string_view full, DWORD attributes) {
  if (!lookup(full).exists) return false;
  attributes_[upper_ascii(full)] = attributes & kSettableAttributes;
  return true;
}

void FileSystem::forget_attributes(std::string_view full) { attributes_.erase(upper_ascii(full)); }

SecurityInfo FileSystem::security(std::string_view full) const {
  auto it = security_.find(upper_ascii(full));
  return it == security_.end() ? default_security() : it->second;
}

void FileSystem::set_security(std::string_view full, SecurityInfo security) {
  security_[upper_ascii(full)] = std::move(security);
}

void FileSystem::forget_security(std::string_view full) { security_.erase(upper_ascii(full)); }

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
  if (upper_ascii(from) == upper_ascii(to)) return;  // a new case of the same name
  rename_entries(attributes_, upper_ascii(from), upper_ascii(to));
  rename_entries(security_, upper_ascii(from), upper_ascii(to));
}

void FileSystem::make_folders(std::string_view full) {
  fs::path host = drive_c_;
  for (const std::string& part : parts_below_root(full)) {
    if (std::optional<fs::path> entry = find_entry(host, part)) {
      host = *entry;
    } else {
      host /= part;
      fs::create_directory(host);
    }
  }
}

void FileSystem::write(std::string_view full, std::string_view bytes) {
  make_folders(parent_path(full));
  Lookup found = lookup(full);
  std::ofstream out(found.host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + found.host.string());
}

std::optional<std::string> FileSystem::read(std::string_view full) const {
  Lookup found = lookup(full);
  std::error_code error;
  if (!found.exists || fs::is_directory(found.host, error)) return std::nullopt;
  std::ifstream in(found.host, std::ios::binary | std::ios::ate);
  std::string bytes(size_t(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

std::optional<std::vector<FileSystem::Entry>> FileSystem::list(std::string_view full_folder) const {
  Lookup found = lookup(full_folder);
  std::error_code error;
  if (!found.exists || !fs::is_directory(found.host, error)) return std::nullopt;
  std::vector<Entry> entries;
  std::string prefix(full_folder);
  if (prefix.back() != '\\') prefix += '\\';
  for (fs::directory_iterator it(found.host, error), end; !error && it != end; it.increment(error)) {
    Entry entry;
    entry.name = it->path().filename().string();
    entry.attributes = attributes(prefix + entry.name).value_or(FILE_ATTRIBUTE_ARCHIVE);
    std::error_code ignored;
    if (!it->is_directory(ignored)) entry.size = it->file_size(ignored);
    entry.write_time = to_filetime(it->last_write_time(ignored));
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return upper_ascii(a.name) < upper_ascii(b.name); });
  return entries;
}

}  // namespace winsim
