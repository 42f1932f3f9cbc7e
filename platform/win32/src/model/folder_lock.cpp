#include "folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr off_t kHoldByte = 0;
constexpr off_t kSaveByte = 1;

struct flock byte_lock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : file_(folder / "machine.lock") {
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw MachineError("cannot open '" + file_.string() + "': " + std::strerror(errno));
}

FolderLock::~FolderLock() { ::close(fd_); }

bool FolderLock::try_hold() {
  struct flock lock = byte_lock(F_WRLCK, kHoldByte);
  if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    throw MachineError("cannot lock '" + file_.string() + "': " + std::strerror(errno));
  }
  const std::string name =
      std::string(program_invocation_short_name) + " (process " + std::to_string(::getpid()) + ")";
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, name.data(), name.size(), 0) != ssize_t(name.size()))
    throw MachineError("cannot write '" + file_.string() + "': " + std::strerror(errno));
  return true;
}

std::string FolderLock::holder() const {
  char text[256];
  const ssize_t size = pread(fd_, text, sizeof text, 0);
  return size > 0 ? std::string(text, size_t(size)) : "another process";
}

void FolderLock::lock_saves(bool exclusive) {
  struct flock lock = byte_lock(exclusive ? F_WRLCK : F_RDLCK, kSaveByte);
  while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) throw MachineError("cannot lock '" + file_.string() + "': " + std::strerror(errno));
}

void FolderLock::unlock_saves() {
  struct flock lock = byte_lock(F_UNLCK, kSaveByte);
  fcntl(fd_, F_OFD_SETLK, &lock);
}

}  // namespace winsim
