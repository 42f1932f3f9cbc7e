// The parsed copies of INI files that the profile calls keep, by full path, so a call costs what
// its key costs rather than what the file costs. A copy stands for its file while the file is the
// same host file with the same size and times; when those times are too recent to tell a later
// write in the same clock tick apart, also only while nothing else touched the drive. A write
// changes the copy and writes the changed tail of the file at once; the file's new times are taken
// on the next call, which looks at the file anyway, as long as they are not later than the write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <windows.h>

#include "host_files.h"
#include "ini_text.h"

namespace winsim {

class FileSystem;

class ProfileFiles {
 public:
  explicit ProfileFiles(const FileSystem& files) : files_(files) {}

  // The text of the file at a full path; nullptr when there is no such file.
  const IniText* read(const std::string& full);
  // Applies `change` to the file's text and writes what it changed. A missing file is made when
  // its folder exists, but only if `makes_file`; a missing file that is not to be made is left
  // alone. `may_write` tells, for a file that exists or for one to be made, whether the caller may
  // write it. Returns ERROR_SUCCESS or the error to report.
  DWORD write(const std::string& full, bool makes_file, const std::function<bool(bool exists)>& may_write,
              const std::function<void(IniText&)>& change);

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Copy {
    std::filesystem::path host;
    Stamp stamp;
    bool racy = false;           // a write in the same tick could leave the stamp as it is
    // After a write of ours: the stamp's times are not known yet, only that they are no later.
    std::optional<std::int64_t> written_by;
    std::uint64_t touches = 0;   // the drive's touch count when the stamp was taken
    std::uint64_t last_use = 0;
    Descriptor writer;  // kept open from the first write on
    IniText ini;
  };

  // A copy that stands for the file, else a fresh one; `key` is the upper-case full path.
  Copy* current(const std::string& key, const std::string& full);
  Copy* load(const std::string& key, const std::string& full);
  void take_stamp(Copy& copy, const struct ::stat& status) const;
  static Stamp stamp_of(const struct ::stat& status);
  static bool is_racy(const Stamp& stamp);
  // Whether the file's status is the copy's: its stamp, or after a write of ours the file that
  // write left (then the stamp is taken from it).
  static bool stands_for(Copy& copy, const struct ::stat& status);
  void forget_oldest();

  const FileSystem& files_;
  std::unordered_map<std::string, Copy> copies_;  // by upper-case full path
  std::uint64_t uses_ = 0;
};

}  // namespace winsim
