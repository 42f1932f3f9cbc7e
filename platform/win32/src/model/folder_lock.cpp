#include "folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host_files.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr off_t kHoldByte = 0;
constexpr off_t kReadersByte = 1;

struct flock byte_lock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, Use use) : file_(folder / "machine.lock") {
  if (use == Use::read) fd_ = open_in_folder(folder, file_.filename(), O_RDONLY).release();
  if (fd_ < 0 && (use == Use::hold || errno == ENOENT))
    fd_ = open_in_folder(folder, file_.filename(), O_RDWR | O_CREAT, 0600).release();
  if (fd_ < 0) throw MachineError("cannot open '" + file_.string() + "': " + open_error_text(errno));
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

bool FolderLock::held() const {
  struct flock lock = byte_lock(F_WRLCK, kHoldByte);
  return fcntl(fd_, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void FolderLock::hold_for_reading() {
  struct flock lock = byte_lock(F_RDLCK, kReadersByte);
  while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) throw MachineError("cannot lock '" + file_.string() + "': " + std::strerror(errno));
}

bool FolderLock::try_hold_against_readers() {
  struct flock lock = byte_lock(F_WRLCK, kReadersByte);
  return fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void FolderLock::let_readers_in() {
  struct flock lock = byte_lock(F_UNLCK, kReadersByte);
  fcntl(fd_, F_OFD_SETLK, &lock);
}

std::string FolderLock::holder() const {
  char text[256];
  const ssize_t size = pread(fd_, text, sizeof text, 0);
  return size > 0 ? std::string(text, size_t(size)) : "another process";
}

}  // namespace winsim
