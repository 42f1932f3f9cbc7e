// Moving and renaming files and folders, now or when Windows starts next.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "../api.h"
#include "../security_checks.h"

using namespace winsim;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kKnownFlags =
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_WRITE_THROUGH;
constexpr const char* kSessionManager = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenames = "PendingFileRenameOperations";

// Both upper-case full paths: `path` is `base` or lies below it.
bool at_or_below(std::string_view path, std::string_view base) {
  return path == base || (path.size() > base.size() && path.substr(0, base.size()) == base && path[base.size()] == '\\');
}

// How a file, or anything in a folder, is in use.
struct Use {
  bool open = false;
  bool open_without_delete_sharing = false;
  bool running = false;  // a module of a running process
};

Use use_of(Machine& machine, const std::string& full) {
  Use use;
  const std::string base = upper_ascii(full);
  machine.handles().for_each<FileObject>([&](const FileObject& file, DWORD) {
    if (!at_or_below(upper_ascii(file.path), base)) return;
    use.open = true;
    if (!(file.share & FILE_SHARE_DELETE)) use.open_without_delete_sharing = true;
  });
  update_machine_state(machine);
  for (const Process& process : machine.processes().all())
    for (const ProcessModule& module : process.modules)
      if (process.running() && at_or_below(upper_ascii(module.path), base)) use.running = true;
  return use;
}

// Open handles follow what they opened to its new name.
void rename_open_handles(Machine& machine, const std::string& from, const std::string& to) {
  const std::string base = upper_ascii(from);
  machine.handles().for_each<FileObject>([&](FileObject& file, DWORD) {
    if (at_or_below(upper_ascii(file.path), base)) file.path = to + file.path.substr(from.size());
  });
}

void flush_to_disk(const fs::path& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Records the move for the next start, the way the session manager reads it: pairs of source and
// destination ("\??\C:\..."), an empty destination deletes, a "!" in front allows replacing.
BOOL move_at_restart(Machine& machine, const std::string& source, const std::string* destination, bool replace) {
  if (!api::administrator(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  std::shared_ptr<RegKey> key = machine.registry().create(kSessionManager);
  if (!api::key_access(machine, *key, kSessionManager, KEY_SET_VALUE)) return api::fail(ERROR_ACCESS_DENIED, FALSE);

  std::string pairs;
  if (const RegValue* old = key->find_value(kPendingRenames); old && old->type == REG_MULTI_SZ) {
    pairs.assign(old->data.begin(), old->data.end());
    if (pairs.size() >= 2 && pairs.ends_with(std::string(2, '\0'))) pairs.pop_back();  // the list's end
  }
  pairs += "\\??\\" + source + '\0';
  if (destination) pairs += (replace ? "!\\??\\" : "\\??\\") + *destination;
  pairs += std::string(2, '\0');
  set_key_value(*key, kPendingRenames, REG_MULTI_SZ, std::vector<BYTE>(pairs.begin(), pairs.end()));
  return TRUE;
}

BOOL move_now(Machine& machine, const std::string& source, const std::string& destination, DWORD flags) {
  FileSystem& files = machine.files();
  const FileSystem::Lookup from = files.lookup(source);
  if (!from.exists) return api::fail(from.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, FALSE);
  const FileSystem::Lookup to = files.lookup(destination);
  if (!to.parent_exists) return api::fail(ERROR_PATH_NOT_FOUND, FALSE);
  const bool folder = (*files.attributes(source) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool same_entry = upper_ascii(source) == upper_ascii(destination);
  if (folder && at_or_below(upper_ascii(destination), upper_ascii(source)) && !same_entry)
    return api::fail(ERROR_SHARING_VIOLATION, FALSE);  // into itself

  if (to.exists && !same_entry) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return api::fail(ERROR_ALREADY_EXISTS, FALSE);
    // Only a file replaces a file, and only one that may go.
    const DWORD target = *files.attributes(destination);
    if (folder || (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return api::fail(ERROR_ACCESS_DENIED, FALSE);
    const Use use = use_of(machine, destination);
    if (use.open || use.running) return api::fail(ERROR_ACCESS_DENIED, FALSE);
    if (!api::may_delete_file(machine, destination)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  }

  const Use use = use_of(machine, source);
  if (use.running || (folder && use.open)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (use.open_without_delete_sharing) return api::fail(ERROR_SHARING_VIOLATION, FALSE);
  if (!api::may_delete_file(machine, source)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const ACCESS_MASK add = folder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE;
  if (!same_entry && !api::file_access(machine, parent_path(destination), add)) return api::fail(ERROR_ACCESS_DENIED, FALSE);

  // A new case of the same name keeps the entry and changes only its name.
  const fs::path host = same_entry ? from.host.parent_path() / file_name_of(destination) : to.host;
  std::error_code error;
  fs::rename(from.host, host, error);
  if (error) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  files.rename_kept_data(source, destination);
  rename_open_handles(machine, source, destination);
  if (flags & MOVEFILE_WRITE_THROUGH) {
    flush_to_disk(host);
    flush_to_disk(host.parent_path());
  }
  return TRUE;
}

// MoveFileExA without the edition check: Windows 9x has MoveFileA alone.
BOOL move_file(Machine& machine, LPCSTR existing, LPCSTR new_name, DWORD flags) {
  const bool at_restart = flags & MOVEFILE_DELAY_UNTIL_REBOOT;
  if (!existing || (flags & ~kKnownFlags) || (!new_name && !at_restart) ||
      (at_restart && (flags & MOVEFILE_COPY_ALLOWED)))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const api::Path source = api::resolve_path(machine, existing);
  if (source.full.empty()) return api::fail(source.error, FALSE);
  api::Path destination;
  if (new_name) {
    destination = api::resolve_path(machine, new_name);
    if (destination.full.empty()) return api::fail(destination.error, FALSE);
  }
  // The machine has the one volume C:, so a move never needs the copy that MOVEFILE_COPY_ALLOWED permits.
  if (at_restart)
    return move_at_restart(machine, source.full, new_name ? &destination.full : nullptr,
                           flags & MOVEFILE_REPLACE_EXISTING);
  return move_now(machine, source.full, destination.full, flags);
}

}  // namespace

extern "C" BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (machine.os().is_9x()) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE);
  return move_file(machine, lpExistingFileName, lpNewFileName, dwFlags);
}

extern "C" BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpNewFileName) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  return move_file(machine, lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}
