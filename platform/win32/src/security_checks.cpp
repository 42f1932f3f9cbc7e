#include "security_checks.h"

namespace winsim::api {

bool administrator(Machine& machine) {
  for (const TokenGroup& group : machine.process_token().groups)
    if (group.sid == kAdministratorsSid && (group.attributes & SE_GROUP_ENABLED)) return true;
  return false;
}

bool file_access(Machine& machine, std::string_view full, ACCESS_MASK desired) {
  return access_granted(machine.files().security(full), machine.process_token(), ObjectKind::file, desired);
}

bool may_delete_file(Machine& machine, std::string_view full) {
  return file_access(machine, full, DELETE) || file_access(machine, parent_path(full), FILE_DELETE_CHILD);
}

bool key_access(Machine& machine, const RegKey& key, ACCESS_MASK desired) {
  return access_granted(key.security.value_or(default_security()), machine.process_token(), ObjectKind::key, desired);
}

ACCESS_MASK key_granted_rights(Machine& machine, const RegKey& key) {
  return granted_rights(key.security.value_or(default_security()), machine.process_token(), ObjectKind::key);
}

}  // namespace winsim::api
