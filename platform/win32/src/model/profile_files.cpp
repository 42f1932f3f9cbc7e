#include "profile_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "winsim/files.h"

namespace winsim {

namespace {

// Kept files; the oldest is dropped beyond this.
constexpr size_t kMostCopies = 16;
// File times come from a clock that moves in ticks (up to 10 ms); a stamp younger than this may
// be repeated by a later write.
constexpr std::int64_t kTickNanoseconds = 20'000'000;

std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

std::int64_t now_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, const std::string& bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

}  // namespace

void ProfileFiles::take_stamp(Copy& copy, const struct ::stat& status) const {
  copy.stamp = {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
  copy.racy = std::max(copy.stamp.modified, copy.stamp.changed) + kTickNanoseconds >= now_nanoseconds();
  copy.touches = files_.touches();
}

ProfileFiles::Copy* ProfileFiles::current(const std::string& full) {
  const std::string key = upper_ascii(full);
  if (auto found = copies_.find(key); found != copies_.end()) {
    Copy& copy = found->second;
    struct stat status {};
    if (::stat(copy.host.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      const bool untouched = copy.touches == files_.touches();
      Copy seen;
      take_stamp(seen, status);
      if (seen.stamp == copy.stamp && (!copy.racy || untouched)) {
        copy.racy = seen.racy;
        copy.last_use = ++uses_;
        return &copy;
      }
    }
    copies_.erase(found);
  }
  return load(key, full);
}

ProfileFiles::Copy* ProfileFiles::load(const std::string& key, const std::string& full) {
  const FileSystem::Lookup found = files_.lookup(full);
  if (!found.exists) return nullptr;
  Descriptor fd(::open(found.host.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  std::string bytes(size_t(status.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += size_t(got);
  }
  bytes.resize(done);
  Copy copy;
  copy.host = found.host;
  take_stamp(copy, status);
  if (done != size_t(status.st_size)) {
    copy.racy = true;  // the file changed as it was read: checked again on the next call
    copy.touches = ~std::uint64_t(0);
  }
  copy.ini = IniText::decode(bytes);
  copy.last_use = ++uses_;
  if (copies_.size() >= kMostCopies) forget_oldest();
  return &copies_.insert_or_assign(key, std::move(copy)).first->second;
}

void ProfileFiles::forget_oldest() {
  auto oldest = copies_.begin();
  for (auto it = copies_.begin(); it != copies_.end(); ++it)
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  copies_.erase(oldest);
}

const IniText* ProfileFiles::read(const std::string& full) {
  const Copy* copy = current(full);
  return copy ? &copy->ini : nullptr;
}

DWORD ProfileFiles::write(const std::string& full, bool makes_file, const std::function<void(IniText&)>& change) {
  const std::string key = upper_ascii(full);
  Copy* copy = current(full);
  int flags = O_WRONLY | O_CLOEXEC;
  if (copy) {
    const auto& kept = files_.stored_attributes();
    if (auto found = kept.find(key); found != kept.end() && (found->second & FILE_ATTRIBUTE_READONLY))
      return ERROR_ACCESS_DENIED;
  } else {
    const FileSystem::Lookup found = files_.lookup(full);
    if (found.host.empty() || (!found.exists && !found.parent_exists)) return ERROR_PATH_NOT_FOUND;
    if (found.exists) return ERROR_ACCESS_DENIED;  // a folder, or a file that cannot be read
    if (!makes_file) return ERROR_SUCCESS;
    Copy made;
    made.host = found.host;
    copy = &copies_.insert_or_assign(key, std::move(made)).first->second;
    flags |= O_CREAT | O_TRUNC;
  }

  change(copy->ini);
  std::optional<IniText::Tail> tail = copy->ini.take_changes();
  if (!tail) return ERROR_SUCCESS;
  Descriptor fd(::open(copy->host.c_str(), flags, 0644));
  const off_t size = off_t(tail->offset + tail->bytes.size());
  struct stat status {};
  const bool written = fd.get() >= 0 && write_all(fd.get(), tail->bytes, off_t(tail->offset)) &&
                       (size >= copy->stamp.size || ::ftruncate(fd.get(), size) == 0) &&
                       ::fstat(fd.get(), &status) == 0;
  if (!written) {
    copies_.erase(key);  // what the file holds now is read again
    return ERROR_ACCESS_DENIED;
  }
  take_stamp(*copy, status);
  return ERROR_SUCCESS;
}

}  // namespace winsim
