#include "host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "winsim/files.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace winsim {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

Descriptor refuse(int error) {
  errno = error;
  return Descriptor();
}

bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

// The entry may be opened as asked: a folder for O_DIRECTORY, else a regular file, one link only
// when written.
int entry_error(const struct stat& status, int flags) {
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (flags & O_DIRECTORY) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) return ENXIO;
  if (writes(flags) && status.st_nlink > 1) return EMLINK;
  return 0;
}

}  // namespace

Descriptor open_in_folder(const fs::path& folder, const fs::path& below, int flags, mode_t mode) {
  Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return at;
  if (below.empty() || below.is_absolute()) return refuse(EINVAL);
  fs::path::const_iterator part = below.begin();
  const fs::path::const_iterator last = std::prev(below.end());
  for (; part != last; ++part) {
    if (*part == "..") return refuse(EINVAL);
    if (*part == "." || part->empty()) continue;
    Descriptor next(::openat(at.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A link to a folder fails as no folder (ENOTDIR): it is told as a link.
    struct stat status {};
    if (!next && errno == ENOTDIR && ::fstatat(at.get(), part->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
      return refuse(ELOOP);
    if (!next) return next;
    at = std::move(next);
  }
  if (*last == "..") return refuse(EINVAL);
  // A special file is refused before it is opened: opening one can block or act.
  struct stat status {};
  if (::fstatat(at.get(), last->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const int error = entry_error(status, flags)) return refuse(error);
  } else if (errno != ENOENT) {
    return Descriptor();
  }
  Descriptor file(::openat(at.get(), last->c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file) return file;
  // Checked again on what was opened: the entry may have changed since.
  if (::fstat(file.get(), &status) != 0) return Descriptor();
  if (const int error = entry_error(status, flags)) return refuse(error);
  if ((flags & O_TRUNC) && ::ftruncate(file.get(), 0) != 0) return Descriptor();
  if (::fcntl(file.get(), F_SETFL, flags & O_APPEND) != 0) return Descriptor();
  return file;
}

Descriptor open_or_tell(const fs::path& folder, const fs::path& below, int flags, mode_t mode) {
  Descriptor file = open_in_folder(folder, below, flags, mode);
  if (!file && (errno == ELOOP || errno == EMLINK || errno == ENXIO)) {
    const int error = errno;
    std::cerr << "winsim: refused to open '" << (folder / below).string() << "': " << open_error_text(error) << '\n';
    errno = error;
  }
  return file;
}

Descriptor open_drive_file(const FileSystem& files, const fs::path& host, int flags) {
  const fs::path folder = files.drive_c().parent_path();
  return open_or_tell(folder, host.lexically_relative(folder), flags);
}

std::string open_error_text(int error) {
  switch (error) {
    case ELOOP: return "a symbolic link";
    case EMLINK: return "a file with other hard links";
    case ENXIO: return "not a regular file";
    default: return std::strerror(error);
  }
}

std::optional<std::string> read_whole(const Descriptor& file) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return contents;
    contents.append(buffer, size_t(got));
  }
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(size_t(put));
  }
  return true;
}

std::string read_folder_file(const fs::path& folder, const fs::path& below) {
  const Descriptor file = open_in_folder(folder, below, O_RDONLY);
  std::optional<std::string> contents = file ? read_whole(file) : std::nullopt;
  if (!contents) throw MachineError("cannot read '" + (folder / below).string() + "': " + open_error_text(errno));
  return std::move(*contents);
}

}  // namespace winsim
