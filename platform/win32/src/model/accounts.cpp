#include "winsim/accounts.h"

#include <charconv>

#include "winsim/files.h"
#include "winsim/passwords.h"

namespace winsim {

namespace {

struct PrivilegeName {
  const char* name;
  DWORD luid;
};

// The privileges of the local system with their local ids.
const PrivilegeName kPrivileges[] = {
    {SE_CREATE_TOKEN_NAME, 2},         {SE_ASSIGNPRIMARYTOKEN_NAME, 3},   {SE_LOCK_MEMORY_NAME, 4},
    {SE_INCREASE_QUOTA_NAME, 5},       {SE_MACHINE_ACCOUNT_NAME, 6},      {SE_TCB_NAME, 7},
    {SE_SECURITY_NAME, 8},             {SE_TAKE_OWNERSHIP_NAME, 9},       {SE_LOAD_DRIVER_NAME, 10},
    {SE_SYSTEM_PROFILE_NAME, 11},      {SE_SYSTEMTIME_NAME, 12},          {SE_PROF_SINGLE_PROCESS_NAME, 13},
    {SE_INC_BASE_PRIORITY_NAME, 14},   {SE_CREATE_PAGEFILE_NAME, 15},     {SE_CREATE_PERMANENT_NAME, 16},
    {SE_BACKUP_NAME, 17},              {SE_RESTORE_NAME, 18},             {SE_SHUTDOWN_NAME, 19},
    {SE_DEBUG_NAME, 20},               {SE_AUDIT_NAME, 21},               {SE_SYSTEM_ENVIRONMENT_NAME, 22},
    {SE_CHANGE_NOTIFY_NAME, 23},       {SE_REMOTE_SHUTDOWN_NAME, 24},     {SE_UNDOCK_NAME, 25},
    {SE_MANAGE_VOLUME_NAME, 28},       {SE_IMPERSONATE_NAME, 29},         {SE_CREATE_GLOBAL_NAME, 30},
};

// What an administrator's and a standard user's token hold, and which are on from the start.
struct Held {
  const char* name;
  bool enabled_by_default;
};

const Held kAdministratorPrivileges[] = {
    {SE_CHANGE_NOTIFY_NAME, true},       {SE_SECURITY_NAME, false},         {SE_BACKUP_NAME, false},
    {SE_RESTORE_NAME, false},            {SE_SYSTEMTIME_NAME, false},       {SE_SHUTDOWN_NAME, false},
    {SE_REMOTE_SHUTDOWN_NAME, false},    {SE_TAKE_OWNERSHIP_NAME, false},   {SE_DEBUG_NAME, false},
    {SE_SYSTEM_ENVIRONMENT_NAME, false}, {SE_SYSTEM_PROFILE_NAME, false},   {SE_PROF_SINGLE_PROCESS_NAME, false},
    {SE_INC_BASE_PRIORITY_NAME, false},  {SE_LOAD_DRIVER_NAME, false},      {SE_CREATE_PAGEFILE_NAME, false},
    {SE_INCREASE_QUOTA_NAME, false},     {SE_UNDOCK_NAME, false},           {SE_MANAGE_VOLUME_NAME, false},
    {SE_IMPERSONATE_NAME, true},         {SE_CREATE_GLOBAL_NAME, true},
};

const Held kStandardPrivileges[] = {
    {SE_CHANGE_NOTIFY_NAME, true},
    {SE_SHUTDOWN_NAME, false},
    {SE_UNDOCK_NAME, false},
};

constexpr DWORD kOnGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
constexpr const char* kUserSidPrefix = "S-1-5-21-1715567821-926492609-3039522842-";

}  // namespace

TokenPrivilege* TokenState::find(LUID luid) {
  for (TokenPrivilege& privilege : privileges)
    if (privilege.luid.LowPart == luid.LowPart && privilege.luid.HighPart == luid.HighPart) return &privilege;
  return nullptr;
}

bool TokenState::enabled(std::string_view name) const {
  std::optional<LUID> luid = privilege_value(name);
  if (!luid) return false;
  const TokenPrivilege* held = const_cast<TokenState*>(this)->find(*luid);
  return held && (held->attributes & SE_PRIVILEGE_ENABLED);
}

std::optional<LUID> privilege_value(std::string_view name) {
  for (const PrivilegeName& privilege : kPrivileges)
    if (equal_ignoring_case(privilege.name, name)) return LUID{privilege.luid, 0};
  return std::nullopt;
}

std::optional<std::string> privilege_name(LUID luid) {
  for (const PrivilegeName& privilege : kPrivileges)
    if (luid.HighPart == 0 && luid.LowPart == privilege.luid) return std::string(privilege.name);
  return std::nullopt;
}

const Account* Accounts::find(std::string_view name) const {
  for (const Account& account : users)
    if (equal_ignoring_case(account.name, name)) return &account;
  return nullptr;
}

const Account& Accounts::add(std::string name, bool administrator) {
  DWORD rid = 1000 + DWORD(users.size());
  users.push_back(Account{std::move(name), kUserSidPrefix + std::to_string(rid), administrator});
  return users.back();
}

bool Accounts::set_password(std::string_view name, std::string_view password) {
  for (Account& account : users) {
    if (!equal_ignoring_case(account.name, name)) continue;
    account.password_hash = password.empty() ? std::string() : hash_password(password);
    return true;
  }
  return false;
}

const Account* Accounts::answer_elevation_prompt() const {
  const Account& account = process_account();
  if (account.administrator) return elevation_prompt.approve ? &account : nullptr;
  const Account* typed = find(elevation_prompt.administrator);
  return typed && typed->administrator && !elevation_prompt.administrator.empty() ? typed : nullptr;
}

TokenState Accounts::make_token(const OsDescription& os, bool uac_enabled) const {
  const Account& account = process_account();
  TokenState token;
  token.user_sid = account.sid;
  token.filtered = account.administrator && os.is_vista_or_later() && uac_enabled && !elevated;

  token.groups.push_back({"S-1-1-0", kOnGroup});
  if (account.administrator)
    token.groups.push_back({"S-1-5-32-544", token.filtered ? DWORD(SE_GROUP_USE_FOR_DENY_ONLY)
                                                           : kOnGroup | SE_GROUP_OWNER});
  token.groups.push_back({"S-1-5-32-545", kOnGroup});
  token.groups.push_back({"S-1-5-4", kOnGroup});
  token.groups.push_back({"S-1-5-11", kOnGroup});
  token.groups.push_back({"S-1-2-0", kOnGroup});

  auto give = [&](const Held& held) {
    DWORD attributes = 0;
    if (held.enabled_by_default) attributes = SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED;
    token.privileges.push_back({*privilege_value(held.name), attributes});
  };
  // A UAC-filtered administrator token carries only a standard user's privileges.
  if (account.administrator && !token.filtered) {
    for (const Held& held : kAdministratorPrivileges) give(held);
  } else {
    for (const Held& held : kStandardPrivileges) give(held);
  }
  return token;
}

std::vector<BYTE> sid_bytes(std::string_view text) {
  if (text.size() < 4 || text.substr(0, 4) != "S-1-") return {};
  std::vector<std::uint64_t> numbers;
  size_t start = 4;
  while (start <= text.size()) {
    size_t end = text.find('-', start);
    if (end == std::string_view::npos) end = text.size();
    std::uint64_t number = 0;
    auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, number);
    if (error != std::errc() || ptr != text.data() + end || end == start) return {};
    numbers.push_back(number);
    start = end + 1;
  }
  if (numbers.empty() || numbers.size() > 16) return {};
  std::vector<BYTE> bytes{1, BYTE(numbers.size() - 1)};
  for (int shift = 40; shift >= 0; shift -= 8) bytes.push_back(BYTE(numbers[0] >> shift));
  for (size_t i = 1; i < numbers.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(BYTE(numbers[i] >> shift));
  return bytes;
}

}  // namespace winsim
