// The file system model: drive C: is the host folder drive_c/ of the machine. Windows paths use "\"
// (also "/"), are looked up without regard to case and keep the case they were created with.
// Attributes other than "directory" and "archive" are kept in the model, by upper-case full path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "security.h"

namespace winsim {

// "C:\A\..\B" -> "C:\B"; relative paths are taken from `current_dir`. Nullopt for a path that is
// not on drive C:, has wildcards or is empty.
std::optional<std::string> full_windows_path(std::string_view path, std::string_view current_dir);
std::string upper_ascii(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
// Parent of a full path ("C:\A\B" -> "C:\A"); the root is its own parent.
std::string parent_path(std::string_view full);
std::string file_name_of(std::string_view full);

FILETIME to_filetime(std::filesystem::file_time_type time);

class FileSystem {
 public:
  explicit FileSystem(std::filesystem::path drive_c);

  const std::filesystem::path& drive_c() const { return drive_c_; }

  struct Lookup {
    std::filesystem::path host;  // the host path, real case where the entry exists
    bool exists = false;
    bool parent_exists = false;  // the folder that would hold it exists
  };
  // Looks a full Windows path up (see full_windows_path).
  Lookup lookup(std::string_view full) const;

  std::optional<DWORD> attributes(std::string_view full) const;
  bool set_attributes(std::string_view full, DWORD attributes);
  void forget_attributes(std::string_view full);  // after a delete

  // Direct access for builders, tools and tests.
  void write(std::string_view full, std::string_view bytes);  // creates missing folders
  std::optional<std::string> read(std::string_view full) const;
  void make_folders(std::string_view full);
  bool exists(std::string_view full) const { return lookup(full).exists; }

  struct Entry {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FILETIME write_time{};
  };
  // The entries of a folder sorted by upper-case name. Nullopt when the folder does not exist.
  std::optional<std::vector<Entry>> list(std::string_view full_folder) const;

  // Owner and DACL of a file or folder (the machine's default when it has none of its own).
  SecurityInfo security(std::string_view full) const;
  void set_security(std::string_view full, SecurityInfo security);
  void forget_security(std::string_view full);  // after a delete
  // After a rename: the kept attributes and security of `from` and of everything below it belong to
  // `to` from now on; what `to` had is dropped.
  void rename_kept_data(std::string_view from, std::string_view to);
  const std::map<std::string, SecurityInfo>& stored_security() const { return security_; }

  const std::map<std::string, DWORD>& stored_attributes() const { return attributes_; }
  void set_stored_attributes(std::map<std::string, DWORD> attributes) { attributes_ = std::move(attributes); }

 private:
  std::filesystem::path drive_c_;
  std::map<std::string, DWORD> attributes_;  // upper-case full path -> attributes
  std::map<std::string, SecurityInfo> security_;  // upper-case full path -> owner and DACL
};

}  // namespace winsim
