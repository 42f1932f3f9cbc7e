// Opening the files of a machine folder, its drive included, on the host. No entry of the folder is
// followed when it is a link, so nothing outside the folder is read or written through one; a file
// that is no regular file (a FIFO, a device) is refused, and so is writing to a file with more than
// one link (a hard link shares its contents with a file that may lie outside).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace winsim {

// An open host file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }  // the caller closes it from now on
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `below` (relative, "/"-separated) in `folder`: each folder on the way is opened from the one
// before it with O_NOFOLLOW, and so is the file. `flags` as for open(2); with O_DIRECTORY the entry
// must be a folder, else a regular file, with no other link when opened for writing (O_TRUNC
// truncates only once that is checked). `folder` itself may be reached through links: its user
// named it. Refused: an invalid Descriptor and errno ELOOP (a link), EMLINK (a hard-linked file) or
// ENXIO (no regular file).
Descriptor open_in_folder(const std::filesystem::path& folder, const std::filesystem::path& below, int flags,
                          mode_t mode = 0644);

// open_in_folder, telling a refusal (a link, a hard-linked or a special file) on stderr with the
// reason, for the files a program writes for its machine.
Descriptor open_or_tell(const std::filesystem::path& folder, const std::filesystem::path& below, int flags,
                        mode_t mode = 0644);

class FileSystem;

// Opens the host file of an entry of the drive (a path FileSystem::lookup gave) with open_in_folder
// from the machine folder, so drive_c is not followed either; a refusal is told as open_or_tell does.
Descriptor open_drive_file(const FileSystem& files, const std::filesystem::path& host, int flags);

// "a symbolic link", "a file with other hard links", "not a regular file", or strerror's text.
std::string open_error_text(int error);

// What is left to read of an open file; nullopt (and errno) when reading fails.
std::optional<std::string> read_whole(const Descriptor& file);

// Writes all the bytes at the file's position; false (and errno) when that fails.
bool write_whole(int fd, std::string_view bytes);

// The whole contents of a regular file of a machine folder opened with open_in_folder; throws
// MachineError naming `folder / below` and the reason.
std::string read_folder_file(const std::filesystem::path& folder, const std::filesystem::path& below);

}  // namespace winsim
