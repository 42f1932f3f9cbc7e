// The file system model: drive C: is the host folder drive_c/ of the machine. Windows paths use "\"
// (also "/"), are looked up without regard to case and keep the case they were created with.
// Attributes other than "directory" and "archive" are kept in the model, by upper-case full path.
// Names are found through an index of each host folder's entries, read again whenever the folder's
// stamp (its inode and modification time) changed, which our own writes and outside ones both do.
//
// The drive is a jail: every path the model is given goes through full_windows_path once, so
// nothing reaches the host outside drive_c/. Entries of drive_c/ that are symbolic links are never
// followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include <windows.h>

#include "security.h"

namespace winsim {

// The path rule of the drive: "C:\A\.\..\B" -> "C:\B". "/" separates like "\", "." and ".." are
// resolved and never climb above C:\, relative paths are taken from `current_dir` (a full path).
// Nullopt for an empty path, one on another drive, a network path, a part that is no plain_name,
// or a path longer than Windows allows.
std::optional<std::string> full_windows_path(std::string_view path, std::string_view current_dir);
// A name that may become one folder, file or key name: not empty, not "." or "..", at most 255
// characters, none of them a separator, a control character (NUL included) or one of <>:"|?*.
bool plain_name(std::string_view name);
std::string upper_ascii(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
// "*" matches any run of characters, "?" one character; letters match in any case.
bool wildcard_match(std::string_view pattern, std::string_view text);
// Parent of a full path ("C:\A\B" -> "C:\A"); the root is its own parent.
std::string parent_path(std::string_view full);
std::string file_name_of(std::string_view full);

FILETIME to_filetime(std::filesystem::file_time_type time);

class FileSystem {
 public:
  // `current_directory` is the process's current folder, for relative paths (none: refused).
  explicit FileSystem(std::filesystem::path drive_c, const std::string* current_directory = nullptr);

  const std::filesystem::path& drive_c() const { return drive_c_; }

  // Every path below may be relative; a path that full_windows_path refuses is never found, and
  // write and make_folders throw std::invalid_argument for it.
  std::optional<std::string> full_path(std::string_view path) const;

  struct Lookup {
    std::filesystem::path host;  // the host path, real case where the entry exists; empty when refused
    bool exists = false;
    bool parent_exists = false;  // the folder that would hold it exists
  };
  Lookup lookup(std::string_view path) const;
  // The Windows path of a host path on the drive ("C:\\A\\b.txt"); nullopt for one outside it.
  std::optional<std::string> windows_path(const std::filesystem::path& host) const;

  std::optional<DWORD> attributes(std::string_view path) const;
  bool set_attributes(std::string_view path, DWORD attributes);
  void forget_attributes(std::string_view path);  // after a delete

  // Direct access for builders, tools and tests.
  void write(std::string_view path, std::string_view bytes);  // creates missing folders
  std::optional<std::string> read(std::string_view path) const;
  void make_folders(std::string_view path);
  bool exists(std::string_view path) const { return lookup(path).exists; }

  struct Entry {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FILETIME write_time{};
  };
  // The entries of a folder sorted by upper-case name. Nullopt when the folder does not exist.
  std::optional<std::vector<Entry>> list(std::string_view folder) const;
  struct Name {
    std::string name;
    bool folder = false;
  };
  // The names of a folder's entries in no order, from the folder's index: where only the names
  // count, without list()'s look at each entry. Nullopt when the folder does not exist.
  std::optional<std::vector<Name>> names(std::string_view folder) const;

  // The owner and DACL a file or folder was given; nullopt: it has its place's default
  // (default_access.h).
  std::optional<SecurityInfo> own_security(std::string_view path) const;
  void set_security(std::string_view path, SecurityInfo security);
  void forget_security(std::string_view path);  // after a delete
  // After a rename: the kept attributes and security of `from` and of everything below it belong to
  // `to` from now on; what `to` had is dropped.
  void rename_kept_data(std::string_view from, std::string_view to);
  const std::map<std::string, SecurityInfo>& stored_security() const { return security_; }

  const std::map<std::string, DWORD>& stored_attributes() const { return attributes_; }

  // Counts path look-ups and writes through handles: a copy of a file's contents taken when the
  // count was n saw every change made in this process if the count is still n.
  std::uint64_t touches() const { return touches_; }
  void note_handle_write() { ++touches_; }
  // Kept attributes read back from a saved machine; throws std::invalid_argument for a refused path.
  void set_stored_attributes(const std::map<std::string, DWORD>& attributes);

 private:
  // The host path of a path full_windows_path made full; empty for a path through a symbolic link.
  Lookup lookup_full(const std::string& full) const;
  void make_full_folders(const std::string& full);
  std::string checked_full_path(std::string_view path) const;  // throws for a refused path

  // One entry of a host folder.
  struct HostEntry {
    std::string name;  // as the host folder spells it
    bool link = false;
    bool folder = false;
  };
  // The entries of a host folder by upper-case name, as they were at `stamp`.
  struct FolderIndex {
    std::unordered_map<std::string, HostEntry> entries;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t stamp = 0;     // the folder's modification time, nanoseconds
    std::int64_t taken_at = 0;  // the coarse clock when it was read
  };
  // The index of the host folder `folder`, read again when the folder changed; null when it is no
  // folder. Called with indexes_lock_ held.
  const FolderIndex* folder_index(const std::filesystem::path& folder) const;
  // The entry of the host folder `folder` whose name equals `name` in any case. Nullopt when
  // there is none; `is_folder` tells whether `folder` is a folder.
  std::optional<HostEntry> find_entry(const std::filesystem::path& folder, std::string_view name,
                                      bool* is_folder = nullptr) const;
  // The stored attributes of a path for an entry that exists.
  DWORD attributes_of(const std::string& full, bool folder) const;

  std::filesystem::path drive_c_;
  const std::string* current_directory_;
  std::map<std::string, DWORD> attributes_;  // upper-case full path -> attributes
  std::map<std::string, SecurityInfo> security_;  // upper-case full path -> owner and DACL
  mutable std::atomic<std::uint64_t> touches_{0};
  mutable std::mutex indexes_lock_;
  mutable std::unordered_map<std::string, FolderIndex> indexes_;  // by host folder path
};

}  // namespace winsim
