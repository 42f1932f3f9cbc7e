// The process token and its privileges.
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

bool local_system(LPCSTR system_name) { return !system_name || !*system_name; }

// Writes SIDs after the fixed part of a token record; returns the bytes used.
struct SidWriter {
  BYTE* base;
  size_t offset;
  PSID put(const std::vector<BYTE>& sid) {
    PSID place = base + offset;
    std::memcpy(place, sid.data(), sid.size());
    offset += sid.size();
    return place;
  }
};

}  // namespace

extern "C" BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.os().is_nt()) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE);
  if (!TokenHandle) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (ProcessHandle != GetCurrentProcess()) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  machine.process_token();
  *TokenHandle = machine.handles().add(std::make_shared<TokenObject>(), DesiredAccess);
  return TRUE;
}

extern "C" BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                           LPVOID TokenInformation, DWORD TokenInformationLength,
                                           PDWORD ReturnLength) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  if (!machine.handles().get<TokenObject>(TokenHandle, &access)) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(access & TOKEN_QUERY)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!ReturnLength) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const TokenState& token = machine.process_token();

  std::vector<std::vector<BYTE>> sids;
  size_t fixed = 0;
  switch (TokenInformationClass) {
    case TokenUser:
      sids.push_back(sid_bytes(token.user_sid));
      fixed = sizeof(TOKEN_USER);
      break;
    case TokenGroups:
      for (const TokenGroup& group : token.groups) sids.push_back(sid_bytes(group.sid));
      fixed = offsetof(TOKEN_GROUPS, Groups) + token.groups.size() * sizeof(SID_AND_ATTRIBUTES);
      break;
    case TokenPrivileges:
      fixed = offsetof(TOKEN_PRIVILEGES, Privileges) + token.privileges.size() * sizeof(LUID_AND_ATTRIBUTES);
      break;
    default:
      return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  size_t needed = fixed;
  for (const auto& sid : sids) needed += sid.size();
  *ReturnLength = DWORD(needed);
  if (!TokenInformation || TokenInformationLength < needed) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);

  auto* bytes = static_cast<BYTE*>(TokenInformation);
  std::memset(bytes, 0, needed);
  SidWriter writer{bytes, fixed};
  if (TokenInformationClass == TokenUser) {
    auto* user = static_cast<TOKEN_USER*>(TokenInformation);
    user->User.Sid = writer.put(sids[0]);
    user->User.Attributes = 0;
  } else if (TokenInformationClass == TokenGroups) {
    auto* groups = static_cast<TOKEN_GROUPS*>(TokenInformation);
    groups->GroupCount = DWORD(token.groups.size());
    for (size_t i = 0; i < token.groups.size(); ++i) {
      groups->Groups[i].Sid = writer.put(sids[i]);
      groups->Groups[i].Attributes = token.groups[i].attributes;
    }
  } else {
    auto* privileges = static_cast<TOKEN_PRIVILEGES*>(TokenInformation);
    privileges->PrivilegeCount = DWORD(token.privileges.size());
    for (size_t i = 0; i < token.privileges.size(); ++i)
      privileges->Privileges[i] = LUID_AND_ATTRIBUTES{token.privileges[i].luid, token.privileges[i].attributes};
  }
  return TRUE;
}

extern "C" BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) {
  if (!local_system(lpSystemName)) return api::fail(RPC_S_SERVER_UNAVAILABLE, FALSE);
  if (!lpName || !lpLuid) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::optional<LUID> luid = privilege_value(lpName);
  if (!luid) return api::fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
  *lpLuid = *luid;
  return TRUE;
}

extern "C" BOOL WINAPI LookupPrivilegeNameA(LPCSTR lpSystemName, PLUID lpLuid, LPSTR lpName, LPDWORD cchName) {
  if (!local_system(lpSystemName)) return api::fail(RPC_S_SERVER_UNAVAILABLE, FALSE);
  if (!lpLuid || !cchName) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::optional<std::string> name = privilege_name(*lpLuid);
  if (!name) return api::fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
  if (!lpName || *cchName <= name->size()) {
    *cchName = DWORD(name->size() + 1);
    return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(lpName, name->c_str(), name->size() + 1);
  *cchName = DWORD(name->size());
  return TRUE;
}

extern "C" BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                                             PTOKEN_PRIVILEGES NewState, DWORD BufferLength,
                                             PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  if (!machine.handles().get<TokenObject>(TokenHandle, &access)) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(access & TOKEN_ADJUST_PRIVILEGES)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!DisableAllPrivileges && !NewState) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (PreviousState && (access & TOKEN_QUERY) == 0) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  TokenState& token = machine.process_token();

  // Work out every change first, so a too-small PreviousState changes nothing.
  struct Change {
    TokenPrivilege* privilege;
    DWORD attributes;
  };
  std::vector<Change> changes;
  bool all_assigned = true;
  if (DisableAllPrivileges) {
    for (TokenPrivilege& privilege : token.privileges)
      if (privilege.attributes & SE_PRIVILEGE_ENABLED)
        changes.push_back({&privilege, privilege.attributes & ~DWORD(SE_PRIVILEGE_ENABLED)});
  } else {
    for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
      TokenPrivilege* held = token.find(NewState->Privileges[i].Luid);
      if (!held) {
        all_assigned = false;
        continue;
      }
      const DWORD wanted = NewState->Privileges[i].Attributes;
      DWORD attributes = held->attributes & ~DWORD(SE_PRIVILEGE_ENABLED);
      if (wanted & SE_PRIVILEGE_ENABLED) attributes |= SE_PRIVILEGE_ENABLED;
      if (wanted & SE_PRIVILEGE_REMOVED) attributes = SE_PRIVILEGE_REMOVED;
      if (attributes != held->attributes) changes.push_back({held, attributes});
    }
  }
  if (PreviousState) {
    const DWORD needed = DWORD(offsetof(TOKEN_PRIVILEGES, Privileges) + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (ReturnLength) *ReturnLength = needed;
    if (BufferLength < needed) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    PreviousState->PrivilegeCount = DWORD(changes.size());
    for (size_t i = 0; i < changes.size(); ++i)
      PreviousState->Privileges[i] = LUID_AND_ATTRIBUTES{changes[i].privilege->luid, changes[i].privilege->attributes};
  }
  for (const Change& change : changes) change.privilege->attributes = change.attributes;
  std::erase_if(token.privileges, [](const TokenPrivilege& p) { return p.attributes == SE_PRIVILEGE_REMOVED; });
  api::set_error(all_assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}
