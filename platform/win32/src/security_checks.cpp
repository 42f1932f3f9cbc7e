#include "security_checks.h"

#include "winsim/default_access.h"

namespace winsim::api {

namespace {

bool granted(Machine& machine, const SecurityInfo& security, ObjectKind kind, ACCESS_MASK desired) {
  return machine.os().is_9x() || access_granted(security, machine.process_token(), kind, desired);
}

}  // namespace

bool administrator(Machine& machine) {
  for (const TokenGroup& group : machine.process_token().groups)
    if (group.sid == kAdministratorsSid && (group.attributes & SE_GROUP_ENABLED)) return true;
  return false;
}

SecurityInfo file_security(Machine& machine, std::string_view full) {
  const FileSystem& files = machine.files();
  FilePlace place = file_place(machine.os(), machine.accounts().users, full);
  if (files.stored_security().empty()) return std::move(place.security);  // nothing has its own
  if (std::optional<SecurityInfo> own = files.own_security(full)) return std::move(*own);
  // The nearest folder with a descriptor of its own, up to the place's folder, passes on its entries.
  for (std::string folder(full); folder.size() > place.folder.size();) {
    folder = parent_path(folder);
    if (std::optional<SecurityInfo> own = files.own_security(folder))
      return inherited_security(*own).value_or(std::move(place.security));
  }
  return std::move(place.security);
}

ACCESS_MASK granted_rights(Machine& machine, const SecurityInfo& security, ObjectKind kind) {
  if (machine.os().is_9x()) return map_generic_rights(kind, GENERIC_ALL);
  return winsim::granted_rights(security, machine.process_token(), kind);
}

bool file_access(Machine& machine, std::string_view full, ACCESS_MASK desired) {
  // Every default place gives Administrators full control: while nothing on the drive has its own
  // descriptor, an administrator gets every file right without working out the place's.
  const bool file_rights_only = (map_generic_rights(ObjectKind::file, desired) & ~ACCESS_MASK(FILE_ALL_ACCESS)) == 0;
  if (file_rights_only && machine.files().stored_security().empty() && administrator(machine)) return true;
  return granted(machine, file_security(machine, full), ObjectKind::file, desired);
}

bool may_delete_file(Machine& machine, std::string_view full) {
  return file_access(machine, full, DELETE) || file_access(machine, parent_path(full), FILE_DELETE_CHILD);
}

bool key_access(Machine& machine, const RegKey& key, std::string_view hive_path, ACCESS_MASK desired) {
  return granted(machine, machine.registry().security(key, hive_path), ObjectKind::key, desired);
}

ACCESS_MASK key_granted_rights(Machine& machine, const RegKey& key, std::string_view hive_path) {
  return granted_rights(machine, machine.registry().security(key, hive_path), ObjectKind::key);
}

}  // namespace winsim::api
