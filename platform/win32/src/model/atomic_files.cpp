#include "atomic_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace winsim {

namespace {

constexpr char kUnfinishedPrefix[] = ".saving-";

MachineError write_error(const fs::path& file) {
  return MachineError("cannot write '" + file.string() + "': " + std::strerror(errno));
}

// Writes the contents to a new file beside `file` and returns its path.
fs::path write_aside(const fs::path& file, const std::string& contents) {
  std::string name = (file.parent_path() / (kUnfinishedPrefix + file.filename().string() + "-XXXXXX")).string();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw write_error(file);
  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += size_t(count);
  }
  const bool complete = written == contents.size() && fsync(fd) == 0;
  const int saved_errno = errno;
  ::close(fd);
  if (!complete) {
    ::unlink(name.c_str());
    errno = saved_errno;
    throw write_error(file);
  }
  return name;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

void replace_files(const std::vector<std::pair<fs::path, std::string>>& files) {
  std::vector<fs::path> written;
  try {
    for (const auto& [file, contents] : files) written.push_back(write_aside(file, contents));
  } catch (...) {
    for (const fs::path& aside : written) ::unlink(aside.c_str());
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (::rename(written[i].c_str(), files[i].first.c_str()) != 0) throw write_error(files[i].first);
  if (!files.empty()) sync_folder(files.front().first.parent_path());
}

void remove_unfinished_saves(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with(kUnfinishedPrefix)) fs::remove(entry.path(), error);
}

}  // namespace winsim
