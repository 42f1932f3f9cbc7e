// SIDs: allocation, comparison, length and copies.
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

bool valid_sid(PSID sid) {
  const auto* bytes = static_cast<const BYTE*>(sid);
  return bytes && bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

}  // namespace

extern "C" BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                                BYTE nSubAuthorityCount, DWORD nSubAuthority0, DWORD nSubAuthority1,
                                                DWORD nSubAuthority2, DWORD nSubAuthority3, DWORD nSubAuthority4,
                                                DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                                                PSID* pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  auto* sid = new BYTE[8 + 4 * size_t(nSubAuthorityCount)];
  sid[0] = SID_REVISION;
  sid[1] = nSubAuthorityCount;
  std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  std::memcpy(sid + 8, subs, 4 * size_t(nSubAuthorityCount));
  *pSid = sid;
  return TRUE;
}

extern "C" PVOID WINAPI FreeSid(PSID pSid) {
  delete[] static_cast<BYTE*>(pSid);
  return nullptr;
}

extern "C" BOOL WINAPI IsValidSid(PSID pSid) { return valid_sid(pSid) ? TRUE : api::fail(ERROR_INVALID_SID, FALSE); }

extern "C" BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!valid_sid(pSid1) || !valid_sid(pSid2)) return api::fail(ERROR_INVALID_SID, FALSE);
  const size_t length = sid_length(static_cast<const BYTE*>(pSid1));
  const bool equal = length == sid_length(static_cast<const BYTE*>(pSid2)) && std::memcmp(pSid1, pSid2, length) == 0;
  api::set_error(ERROR_SUCCESS);
  return equal ? TRUE : FALSE;
}

extern "C" DWORD WINAPI GetLengthSid(PSID pSid) {
  return valid_sid(pSid) ? DWORD(sid_length(static_cast<const BYTE*>(pSid))) : 0;
}

extern "C" BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  if (!valid_sid(pSourceSid)) return api::fail(ERROR_INVALID_SID, FALSE);
  const size_t length = sid_length(static_cast<const BYTE*>(pSourceSid));
  if (!pDestinationSid || nDestinationSidLength < length) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(pDestinationSid, pSourceSid, length);
  return TRUE;
}
