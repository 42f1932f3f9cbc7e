// Windows' default access: the owner and DACL of a file, folder or registry key that has no
// descriptor of its own. The nearest folder or key above it that has one passes on its inheritable
// entries (OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE); without such a one, or when it passes on
// nothing, the place it lies in decides:
//
// Registry: HKLM (SOFTWARE, SYSTEM and the rest) and HKEY_USERS give Administrators and SYSTEM full
// control and Users read. A user's hive (HKU\<user sid> and HKU\<user sid>_Classes; HKCU is one)
// belongs to the user: full control for the user, SYSTEM and Administrators.
// Drive C:: the Windows folder and the Program Files folders, with all below them, give
// Administrators and SYSTEM full control and Users read and execute; a user's profile folder
// belongs to the user. Every other place (the root, the common application data, data folders)
// gives Users full control as well, so a standard user's own files stay theirs to change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "os.h"
#include "security.h"

namespace winsim {

// `hive_path` names its root by the hive that holds it: "HKLM\..." or "HKU\..." (Registry::hive_path).
SecurityInfo default_key_security(std::string_view hive_path);

// The place of a full path on drive C:: the folder it lies in (the drive's root for the rest of the
// drive) and the default it gives. `users` are the machine's accounts (their profiles).
struct FilePlace {
  std::string folder;
  SecurityInfo security;
};
FilePlace file_place(const OsDescription& os, const std::vector<Account>& users, std::string_view full_path);

// What an object below one of `ancestor` security inherits: its inheritable entries, marked
// inherited; nullopt when it passes on nothing.
std::optional<SecurityInfo> inherited_security(const SecurityInfo& ancestor);

}  // namespace winsim
