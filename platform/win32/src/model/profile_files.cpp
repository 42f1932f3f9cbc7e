/*
 * Answers profile reads and writes from parsed copies of INI files, and goes back to the host file
 * when a copy can no longer be shown to match it. Reads and writes both begin in current(), which
 * compares the kept stamp with the file's status and falls back to load(). A write changes the
 * parsed text in place, puts the changed bytes on disk and leaves the new file times to be picked
 * up by the next call. A failed write drops the copy, so memory does not run ahead of the disk.
 */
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

// Seconds are widened before the multiplication, so a narrower time_t cannot overflow: 2 s and 5
// ns give 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

std::int64_t now_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// pwrite may take fewer bytes than asked, so the rest is sent again from where it stopped. The
// descriptor's own position is neither used nor moved. Empty bytes succeed without a call.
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

ProfileFiles::Stamp ProfileFiles::stamp_of(const struct ::stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// Takes the later of the two times, since a change of either may be the recent one. A file changed
// 5 ms ago is racy, one changed 30 ms ago is not, and a time in the future counts as racy.
bool ProfileFiles::is_racy(const Stamp& stamp) {
  return std::max(stamp.modified, stamp.changed) + kTickNanoseconds >= now_nanoseconds();
}

bool ProfileFiles::stands_for(Copy& copy, const struct ::stat& status) {
  const Stamp found = stamp_of(status);
  // With no write of ours pending, device, inode, size and both times must all be equal.
  if (!copy.written_by) return found == copy.stamp;
  // A later write by anyone else leaves later times.
  const bool ours = found.device == copy.stamp.device && found.inode == copy.stamp.inode &&
                    found.size == copy.stamp.size && std::max(found.modified, found.changed) <= *copy.written_by;
  if (!ours) return false;
  // From here on the times are known, so the next check asks for an exact match again.
  copy.stamp = found;
  copy.written_by.reset();
  return true;
}

void ProfileFiles::take_stamp(Copy& copy, const struct ::stat& status) const {
  copy.stamp = stamp_of(status);
  copy.written_by.reset();
  copy.racy = is_racy(copy.stamp);
  copy.touches = files_.touches();
}

// The returned pointer is good until the copy is dropped, which a later call can do for this key
// or, when the table is full, for another one.
ProfileFiles::Copy* ProfileFiles::current(const std::string& key, const std::string& full) {
  if (auto found = copies_.find(key); found != copies_.end()) {
    Copy& copy = found->second;
    // Nothing in this process moved or deleted the file while the drive was untouched: the open
    // file tells its stamp, and a link count of 0 that it was deleted or replaced from outside.
    const bool untouched = copy.touches == files_.touches();
    struct stat status {};
    const bool found_file = untouched && copy.writer.get() >= 0
                                ? ::fstat(copy.writer.get(), &status) == 0 && status.st_nlink > 0
                                : ::stat(copy.host.c_str(), &status) == 0;
    // A racy copy is accepted only while the drive is untouched, because an equal stamp proves
    // nothing for it. stands_for comes last since it may alter the copy.
    if (found_file && S_ISREG(status.st_mode) && (!copy.racy || untouched) && stands_for(copy, status)) {
      // Uses the stamp that stands_for may just have renewed. Once that stamp is older than the
      // tick limit, the copy stops being racy and an equal stamp is enough, even after the drive
      // was touched.
      copy.racy = copy.racy && is_racy(copy.stamp);
      copy.last_use = ++uses_;
      return &copy;
    }
    copies_.erase(found);
  }
  return load(key, full);
}

// Null when the file is missing, cannot be opened or is not a regular file.
ProfileFiles::Copy* ProfileFiles::load(const std::string& key, const std::string& full) {
  const FileSystem::Lookup found = files_.lookup(full);
  if (!found.exists) return nullptr;
  Descriptor fd = open_drive_file(files_, found.host, O_RDONLY);
  struct stat status {};
  // The status is taken from the open descriptor before the first read, so a write during the read
  // leaves the file with a stamp that differs or is still racy.
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  std::string bytes(size_t(status.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    // The file may have become shorter since fstat; what was read so far is kept.
    if (got <= 0) break;
    done += size_t(got);
  }
  bytes.resize(done);
  Copy copy;
  copy.host = found.host;
  take_stamp(copy, status);
  if (done != size_t(status.st_size)) {
    copy.racy = true;  // the file changed as it was read: checked again on the next call
    // A count that the drive does not reach: together with racy it makes current() turn this copy
    // down.
    copy.touches = ~std::uint64_t(0);
  }
  copy.ini = IniText::decode(bytes);
  copy.last_use = ++uses_;
  // Room is made before the insertion, so the map never holds more than kMostCopies.
  if (copies_.size() >= kMostCopies) forget_oldest();
  return &copies_.insert_or_assign(key, std::move(copy)).first->second;
}

// Scans for the smallest use number. The map must not be empty, which the callers ensure by
// calling it only when the table is full.
void ProfileFiles::forget_oldest() {
  auto oldest = copies_.begin();
  for (auto it = copies_.begin(); it != copies_.end(); ++it)
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  copies_.erase(oldest);
}

const IniText* ProfileFiles::read(const std::string& full) {
  const Copy* copy = current(upper_ascii(full), full);
  return copy ? &copy->ini : nullptr;
}

// All permission checks come before `change` runs, because `change` works directly on the kept
// copy and a refusal after it would leave text in memory that the file lacks.
DWORD ProfileFiles::write(const std::string& full, bool makes_file, const std::function<bool(bool exists)>& may_write,
                          const std::function<void(IniText&)>& change) {
  const std::string key = upper_ascii(full);
  Copy* copy = current(key, full);
  int flags = O_WRONLY | O_CLOEXEC;
  if (copy) {
    const auto& kept = files_.stored_attributes();
    if (auto found = kept.find(key); found != kept.end() && (found->second & FILE_ATTRIBUTE_READONLY))
      return ERROR_ACCESS_DENIED;
    if (!may_write(true)) return ERROR_ACCESS_DENIED;
  } else {
    const FileSystem::Lookup found = files_.lookup(full);
    if (found.host.empty() || (!found.exists && !found.parent_exists)) return ERROR_PATH_NOT_FOUND;
    if (found.exists) return ERROR_ACCESS_DENIED;  // a folder, or a file that cannot be read
    // Success without asking may_write, as nothing is going to be written.
    if (!makes_file) return ERROR_SUCCESS;
    if (!may_write(false)) return ERROR_ACCESS_DENIED;
    // The stamp stays all zero, and inode 0 marks below that the file has not been opened and
    // stamped yet.
    Copy made;
    made.host = found.host;
    made.last_use = ++uses_;
    if (copies_.size() >= kMostCopies) forget_oldest();
    copy = &copies_.insert_or_assign(key, std::move(made)).first->second;
    // Truncation is for new files alone. An existing file keeps the bytes before the tail, which
    // are not written again.
    flags |= O_CREAT | O_TRUNC;
  }

  change(copy->ini);
  std::optional<IniText::Tail> tail = copy->ini.take_changes();
  // No change means no disk access, so a missing file is not made either.
  if (!tail) return ERROR_SUCCESS;
  if (copy->writer.get() < 0) copy->writer = open_drive_file(files_, copy->host, flags);
  const int fd = copy->writer.get();
  struct stat status {};
  if (fd < 0 || (copy->stamp.inode == 0 && ::fstat(fd, &status) != 0)) {
    // The copy already holds the change that could not be written, so it must go.
    copies_.erase(key);
    return ERROR_ACCESS_DENIED;
  }
  if (copy->stamp.inode == 0) take_stamp(*copy, status);  // a file made here
  // A tail that runs to the end fixes the new size: offset 100 with 20 bytes gives 120, and a file
  // of 150 bytes is then cut to 120. Any other tail leaves the size alone. Growth needs no extra
  // step, as pwrite extends the file.
  const off_t size = tail->to_end ? off_t(tail->offset + tail->bytes.size()) : copy->stamp.size;
  if (!write_all(fd, tail->bytes, off_t(tail->offset)) || (size < copy->stamp.size && ::ftruncate(fd, size) != 0)) {
    copies_.erase(key);  // what the file holds now is read again
    return ERROR_ACCESS_DENIED;
  }
  copy->stamp.size = size;
  // Read after the write has finished, so the file's own times from this write are not later than
  // it.
  copy->written_by = now_nanoseconds();
  copy->racy = true;
  copy->touches = files_.touches();
  return ERROR_SUCCESS;
}

}  // namespace winsim
