// Account names and SIDs of the local machine.
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

struct KnownAccount {
  std::string sid;
  std::string name;
  std::string domain;
  SID_NAME_USE use;
};

std::vector<KnownAccount> known_accounts(Machine& machine) {
  std::vector<KnownAccount> accounts = {
      {kEveryoneSid, "Everyone", "", SidTypeWellKnownGroup},
      {"S-1-2-0", "LOCAL", "", SidTypeWellKnownGroup},
      {"S-1-5-4", "INTERACTIVE", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-11", "Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup},
      {kSystemSid, "SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup},
      {kAdministratorsSid, "Administrators", "BUILTIN", SidTypeAlias},
      {kUsersSid, "Users", "BUILTIN", SidTypeAlias},
  };
  for (const Account& account : machine.accounts().users)
    accounts.push_back({account.sid, account.name, kComputerName, SidTypeUser});
  return accounts;
}

bool local_system(LPCSTR system_name) { return !system_name || !*system_name; }

}  // namespace

extern "C" BOOL WINAPI LookupAccountSidA(LPCSTR lpSystemName, PSID Sid, LPSTR Name, LPDWORD cchName,
                                         LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                         PSID_NAME_USE peUse) {
  if (!local_system(lpSystemName)) return api::fail(RPC_S_SERVER_UNAVAILABLE, FALSE);
  if (!cchName || !cchReferencedDomainName || !peUse) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::string text = sid_text(static_cast<const BYTE*>(Sid));
  if (text.empty()) return api::fail(ERROR_INVALID_SID, FALSE);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  for (const KnownAccount& account : known_accounts(machine)) {
    if (account.sid != text) continue;
    if (!Name || *cchName <= account.name.size() || !ReferencedDomainName ||
        *cchReferencedDomainName <= account.domain.size()) {
      *cchName = DWORD(account.name.size() + 1);
      *cchReferencedDomainName = DWORD(account.domain.size() + 1);
      return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(Name, account.name.c_str(), account.name.size() + 1);
    std::memcpy(ReferencedDomainName, account.domain.c_str(), account.domain.size() + 1);
    *cchName = DWORD(account.name.size());
    *cchReferencedDomainName = DWORD(account.domain.size());
    *peUse = account.use;
    return TRUE;
  }
  return api::fail(ERROR_NONE_MAPPED, FALSE);
}

extern "C" BOOL WINAPI LookupAccountNameA(LPCSTR lpSystemName, LPCSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                          LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                          PSID_NAME_USE peUse) {
  if (!local_system(lpSystemName)) return api::fail(RPC_S_SERVER_UNAVAILABLE, FALSE);
  if (!lpAccountName || !cbSid || !cchReferencedDomainName || !peUse)
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  // "DOMAIN\name" names the account in that domain; a bare name is looked up everywhere.
  std::string name = lpAccountName;
  std::string domain;
  const size_t slash = name.find('\\');
  if (slash != std::string::npos) {
    domain = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  Machine& machine = api::machine();
  auto guard = machine.lock();
  for (const KnownAccount& account : known_accounts(machine)) {
    if (!equal_ignoring_case(account.name, name)) continue;
    if (slash != std::string::npos && !equal_ignoring_case(account.domain, domain)) continue;
    const std::vector<BYTE> sid = sid_bytes(account.sid);
    if (!Sid || *cbSid < sid.size() || !ReferencedDomainName || *cchReferencedDomainName <= account.domain.size()) {
      *cbSid = DWORD(sid.size());
      *cchReferencedDomainName = DWORD(account.domain.size() + 1);
      return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(Sid, sid.data(), sid.size());
    std::memcpy(ReferencedDomainName, account.domain.c_str(), account.domain.size() + 1);
    *cbSid = DWORD(sid.size());
    *cchReferencedDomainName = DWORD(account.domain.size());
    *peUse = account.use;
    return TRUE;
  }
  return api::fail(ERROR_NONE_MAPPED, FALSE);
}
