// Access checks of files and registry keys against the process token.
#pragma once

#include <string_view>

#include "winsim/machine.h"

namespace winsim::api {

// The process token's Administrators group is enabled (not filtered by UAC).
bool administrator(Machine& machine);

// The owner and DACL of a file or folder: its own, else the default of where it lies
// (default_access.h).
SecurityInfo file_security(Machine& machine, std::string_view full);
// Everything the process token may do to an object of that security; Windows 9x checks nothing.
ACCESS_MASK granted_rights(Machine& machine, const SecurityInfo& security, ObjectKind kind);

bool file_access(Machine& machine, std::string_view full, ACCESS_MASK desired);
// Deleting needs DELETE on the file or FILE_DELETE_CHILD on its folder.
bool may_delete_file(Machine& machine, std::string_view full);
bool key_access(Machine& machine, const RegKey& key, std::string_view hive_path, ACCESS_MASK desired);
ACCESS_MASK key_granted_rights(Machine& machine, const RegKey& key, std::string_view hive_path);

}  // namespace winsim::api
