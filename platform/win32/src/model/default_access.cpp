#include "winsim/default_access.h"

#include "winsim/files.h"

namespace winsim {

namespace {

constexpr BYTE kInheritedFlags = INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

SecurityInfo full_control_for(std::string owner, const std::vector<std::string>& sids, ACCESS_MASK users_rights) {
  SecurityInfo security;
  security.owner = std::move(owner);
  security.group = kSystemSid;
  security.dacl.emplace();
  for (const std::string& sid : sids) security.dacl->push_back({ACCESS_ALLOWED_ACE_TYPE, kInheritedFlags, GENERIC_ALL, sid});
  if (users_rights) security.dacl->push_back({ACCESS_ALLOWED_ACE_TYPE, kInheritedFlags, users_rights, kUsersSid});
  security.control = SE_DACL_AUTO_INHERITED;
  return security;
}

// A system place: Administrators and SYSTEM full control, Users `users_rights`.
SecurityInfo system_place(ACCESS_MASK users_rights) {
  return full_control_for(kAdministratorsSid, {kAdministratorsSid, kSystemSid}, users_rights);
}

// A user's own place: the user, SYSTEM and Administrators full control.
SecurityInfo user_place(std::string_view user_sid) {
  const std::string user(user_sid);
  return full_control_for(user, {user, kSystemSid, kAdministratorsSid}, 0);
}

// `path` is `place` or lies below it, in any case.
bool at_or_below(std::string_view path, std::string_view place) {
  if (place.empty() || path.size() < place.size() || !equal_ignoring_case(path.substr(0, place.size()), place))
    return false;
  return path.size() == place.size() || path[place.size()] == '\\';
}

// The user whose hive HKU\<name> is: the user SID the name is, with or without "_Classes"; empty for
// the other hives (.DEFAULT, the service accounts').
std::string_view hive_user(std::string_view name) {
  constexpr std::string_view kClasses = "_Classes";
  if (name.size() > kClasses.size() && equal_ignoring_case(name.substr(name.size() - kClasses.size()), kClasses))
    name.remove_suffix(kClasses.size());
  return name.starts_with("S-1-5-21-") ? name : std::string_view{};
}

}  // namespace

SecurityInfo default_key_security(std::string_view hive_path) {
  const size_t root_end = hive_path.find('\\');
  if (root_end != std::string_view::npos && equal_ignoring_case(hive_path.substr(0, root_end), "HKU")) {
    const std::string_view rest = hive_path.substr(root_end + 1);
    if (const std::string_view user = hive_user(rest.substr(0, rest.find('\\'))); !user.empty()) return user_place(user);
  }
  return system_place(GENERIC_READ);
}

FilePlace file_place(const OsDescription& os, const std::vector<Account>& users, std::string_view full_path) {
  const StandardFolders folders = standard_folders(os, "");
  const std::string_view profiles = std::string_view(folders.profile).substr(0, folders.profile.rfind('\\'));
  if (os.is_nt() && at_or_below(full_path, profiles))  // Windows 9x keeps no profiles apart
    for (const Account& user : users)
      if (std::string profile = standard_folders(os, user.name).profile; at_or_below(full_path, profile))
        return {std::move(profile), user_place(user.sid)};
  for (const std::string& place : {folders.windows, folders.program_files, folders.program_files_native})
    if (at_or_below(full_path, place)) return {place, system_place(GENERIC_READ | GENERIC_EXECUTE)};
  return {"C:\\", system_place(GENERIC_ALL)};
}

std::optional<SecurityInfo> inherited_security(const SecurityInfo& ancestor) {
  if (!ancestor.dacl) return std::nullopt;
  SecurityInfo inherited{ancestor.owner, ancestor.group, std::vector<Ace>{}, SE_DACL_AUTO_INHERITED};
  for (Ace ace : *ancestor.dacl) {
    if (!(ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))) continue;
    ace.flags = BYTE((ace.flags & ~INHERIT_ONLY_ACE) | INHERITED_ACE);
    inherited.dacl->push_back(std::move(ace));
  }
  if (inherited.dacl->empty()) return std::nullopt;
  return inherited;
}

}  // namespace winsim
