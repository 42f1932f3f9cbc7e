// Files: open, read, write, delete, attributes, folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../api.h"
#include "model/host_files.h"
#include "../security_checks.h"

using namespace winsim;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kFileReadData = 0x0001;
constexpr DWORD kFileWriteData = 0x0002;
constexpr DWORD kFileAppendData = 0x0004;
constexpr DWORD kAttributeFlags = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool wants_read(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | kFileReadData); }
bool wants_write(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | kFileWriteData | kFileAppendData); }

// Another open handle of the same file refuses this access or sharing.
bool sharing_conflict(Machine& machine, const std::string& full, DWORD access, DWORD share) {
  bool conflict = false;
  const std::string upper = upper_ascii(full);
  machine.handles().for_each<FileObject>([&](const FileObject& other, DWORD) {
    if (upper_ascii(other.path) != upper) return;
    if ((wants_read(access) && !(other.share & FILE_SHARE_READ)) ||
        (wants_write(access) && !(other.share & FILE_SHARE_WRITE)) ||
        (wants_read(other.access) && !(share & FILE_SHARE_READ)) ||
        (wants_write(other.access) && !(share & FILE_SHARE_WRITE)))
      conflict = true;
  });
  return conflict;
}

bool open_without_delete_sharing(Machine& machine, const std::string& full) {
  bool found = false;
  const std::string upper = upper_ascii(full);
  machine.handles().for_each<FileObject>([&](const FileObject& other, DWORD) {
    if (upper_ascii(other.path) == upper && !(other.share & FILE_SHARE_DELETE)) found = true;
  });
  return found;
}

DWORD missing_error(const FileSystem::Lookup& found) {
  return found.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpFileName);
  if (path.full.empty()) return api::fail(path.error, INVALID_HANDLE_VALUE);
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
    return api::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (dwCreationDisposition == TRUNCATE_EXISTING && !wants_write(dwDesiredAccess))
    return api::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

  FileSystem& files = machine.files();
  const FileSystem::Lookup found = files.lookup(path.full);
  const DWORD new_attributes = dwFlagsAndAttributes & kAttributeFlags;
  const bool truncate = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
  DWORD success_error = ERROR_SUCCESS;
  int flags = wants_write(dwDesiredAccess) ? (wants_read(dwDesiredAccess) ? O_RDWR : O_WRONLY) : O_RDONLY;

  if (found.exists) {
    const DWORD attributes = files.attributes(path.full).value_or(0);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    if (dwCreationDisposition == CREATE_NEW) return api::fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    if ((attributes & FILE_ATTRIBUTE_READONLY) && (wants_write(dwDesiredAccess) || truncate))
      return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // Replacing a hidden or system file needs the same attributes.
    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (dwCreationDisposition == CREATE_ALWAYS && (kept & ~new_attributes))
      return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    if (!api::file_access(machine, path.full, dwDesiredAccess | (truncate ? GENERIC_WRITE : 0)))
      return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    if (sharing_conflict(machine, path.full, dwDesiredAccess, dwShareMode))
      return api::fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    if (truncate) flags |= O_TRUNC;
    if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
      success_error = ERROR_ALREADY_EXISTS;
  } else {
    if (!found.parent_exists) return api::fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
      return api::fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (!api::file_access(machine, parent_path(path.full), FILE_ADD_FILE))
      return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    flags |= O_CREAT;
  }

  Descriptor opened = open_drive_file(files, found.host, flags);
  if (!opened) return api::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (!found.exists || dwCreationDisposition == CREATE_ALWAYS) {
    files.forget_attributes(path.full);
    if (new_attributes) files.set_attributes(path.full, new_attributes | FILE_ATTRIBUTE_ARCHIVE);
  }
  auto file = std::make_shared<FileObject>();
  file->fd = opened.release();
  file->path = path.full;
  file->access = dwDesiredAccess;
  file->share = dwShareMode;
  HANDLE handle = machine.handles().add(file, dwDesiredAccess);
  api::set_error(success_error);
  return handle;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto file = machine.handles().get<FileObject>(hFile);
  if (!file) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (lpOverlapped || !lpNumberOfBytesRead || (!lpBuffer && nNumberOfBytesToRead))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpNumberOfBytesRead = 0;
  if (!wants_read(file->access)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  auto* bytes = static_cast<char*>(lpBuffer);
  DWORD total = 0;
  while (total < nNumberOfBytesToRead) {
    const ssize_t got = ::read(file->fd, bytes + total, nNumberOfBytesToRead - total);
    if (got < 0) return api::fail(ERROR_ACCESS_DENIED, FALSE);
    if (got == 0) break;
    total += DWORD(got);
  }
  *lpNumberOfBytesRead = total;
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto file = machine.handles().get<FileObject>(hFile);
  if (!file) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (lpOverlapped || !lpNumberOfBytesWritten || (!lpBuffer && nNumberOfBytesToWrite))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpNumberOfBytesWritten = 0;
  if (!wants_write(file->access)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const auto* bytes = static_cast<const char*>(lpBuffer);
  machine.files().note_handle_write();
  DWORD total = 0;
  while (total < nNumberOfBytesToWrite) {
    const ssize_t put = ::write(file->fd, bytes + total, nNumberOfBytesToWrite - total);
    if (put <= 0) return api::fail(ERROR_ACCESS_DENIED, FALSE);
    total += DWORD(put);
  }
  *lpNumberOfBytesWritten = total;
  return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto file = machine.handles().get<FileObject>(hFile);
  if (!file) return api::fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  struct stat status {};
  if (::fstat(file->fd, &status) != 0) return api::fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  const auto size = std::uint64_t(status.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(size >> 32);
  api::set_error(ERROR_SUCCESS);
  return DWORD(size);
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                      DWORD dwMoveMethod) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto file = machine.handles().get<FileObject>(hFile);
  if (!file) return api::fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  if (dwMoveMethod > FILE_END) return api::fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  const std::int64_t distance =
      lpDistanceToMoveHigh ? std::int64_t((std::uint64_t(DWORD(*lpDistanceToMoveHigh)) << 32) | DWORD(lDistanceToMove))
                           : std::int64_t(lDistanceToMove);
  struct stat status {};
  ::fstat(file->fd, &status);
  const std::int64_t base = dwMoveMethod == FILE_BEGIN     ? 0
                            : dwMoveMethod == FILE_CURRENT ? std::int64_t(::lseek(file->fd, 0, SEEK_CUR))
                                                           : std::int64_t(status.st_size);
  if (base + distance < 0) return api::fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  const off_t position = ::lseek(file->fd, base + distance, SEEK_SET);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(std::uint64_t(position) >> 32);
  api::set_error(ERROR_SUCCESS);
  return DWORD(position);
}

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpFileName);
  if (path.full.empty()) return api::fail(path.error, FALSE);
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (!found.exists) return api::fail(missing_error(found), FALSE);
  const DWORD attributes = machine.files().attributes(path.full).value_or(0);
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!api::may_delete_file(machine, path.full)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (machine.processes().image_in_use(path.full)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (open_without_delete_sharing(machine, path.full)) return api::fail(ERROR_SHARING_VIOLATION, FALSE);
  std::error_code error;
  if (!fs::remove(found.host, error)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  machine.files().forget_attributes(path.full);
  machine.files().forget_security(path.full);
  return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpFileName);
  if (path.full.empty()) return api::fail(path.error, INVALID_FILE_ATTRIBUTES);
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (!found.exists) return api::fail(missing_error(found), INVALID_FILE_ATTRIBUTES);
  return *machine.files().attributes(path.full);
}

extern "C" BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpFileName);
  if (path.full.empty()) return api::fail(path.error, FALSE);
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (!found.exists) return api::fail(missing_error(found), FALSE);
  if (!api::file_access(machine, path.full, FILE_WRITE_ATTRIBUTES)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  machine.files().set_attributes(path.full, dwFileAttributes);
  return TRUE;
}

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpPathName);
  if (path.full.empty()) return api::fail(path.error, FALSE);
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (found.exists) return api::fail(ERROR_ALREADY_EXISTS, FALSE);
  if (!found.parent_exists) return api::fail(ERROR_PATH_NOT_FOUND, FALSE);
  if (!api::file_access(machine, parent_path(path.full), FILE_ADD_SUBDIRECTORY))
    return api::fail(ERROR_ACCESS_DENIED, FALSE);
  std::error_code error;
  if (!fs::create_directory(found.host, error)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, lpPathName);
  if (path.full.empty()) return api::fail(path.error, FALSE);
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (!found.exists) return api::fail(missing_error(found), FALSE);
  const DWORD attributes = *machine.files().attributes(path.full);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return api::fail(ERROR_DIRECTORY, FALSE);
  if (attributes & FILE_ATTRIBUTE_READONLY) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!api::may_delete_file(machine, path.full)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  std::error_code error;
  if (!fs::is_empty(found.host, error)) return api::fail(ERROR_DIR_NOT_EMPTY, FALSE);
  if (!fs::remove(found.host, error)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  machine.files().forget_attributes(path.full);
  machine.files().forget_security(path.full);
  return TRUE;
}
