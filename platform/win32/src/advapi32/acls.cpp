// Access-control lists and their entries, edited in the caller's memory.
#include <cstring>
#include <optional>

#include "../api.h"

using namespace winsim;

namespace {

bool known_revision(DWORD revision) { return revision == ACL_REVISION || revision == ACL_REVISION_DS; }

// The bytes the header and the entries take; nullopt when the entries run past the list.
std::optional<DWORD> bytes_in_use(const ACL* acl) {
  if (!acl || !known_revision(acl->AclRevision) || acl->AclSize < sizeof(ACL)) return std::nullopt;
  DWORD used = sizeof(ACL);
  const auto* base = reinterpret_cast<const BYTE*>(acl);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (used + sizeof(ACE_HEADER) > acl->AclSize) return std::nullopt;
    ACE_HEADER header;
    std::memcpy(&header, base + used, sizeof header);
    if (header.AceSize < sizeof(ACE_HEADER) || used + header.AceSize > acl->AclSize) return std::nullopt;
    used += header.AceSize;
  }
  return used;
}

// The offset of entry `index` (the end of the entries for index == AceCount).
DWORD ace_offset(const ACL* acl, DWORD index) {
  DWORD offset = sizeof(ACL);
  const auto* base = reinterpret_cast<const BYTE*>(acl);
  for (DWORD i = 0; i < index; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, base + offset, sizeof header);
    offset += header.AceSize;
  }
  return offset;
}

// Inserts `size` bytes of entries (`count` of them) at entry `index`.
BOOL insert_aces(PACL acl, DWORD revision, DWORD index, const BYTE* aces, DWORD size, WORD count) {
  if (!known_revision(revision)) return api::fail(ERROR_REVISION_MISMATCH, FALSE);
  std::optional<DWORD> used = bytes_in_use(acl);
  if (!used) return api::fail(ERROR_INVALID_ACL, FALSE);
  if (*used + size > acl->AclSize) return api::fail(ERROR_ALLOTTED_SPACE_EXCEEDED, FALSE);
  if (index > acl->AceCount) index = acl->AceCount;
  BYTE* base = reinterpret_cast<BYTE*>(acl);
  const DWORD at = ace_offset(acl, index);
  std::memmove(base + at + size, base + at, *used - at);
  std::memcpy(base + at, aces, size);
  acl->AceCount = WORD(acl->AceCount + count);
  if (revision > acl->AclRevision) acl->AclRevision = BYTE(revision);
  return TRUE;
}

BOOL add_ace(PACL acl, DWORD revision, BYTE type, DWORD flags, DWORD mask, PSID sid) {
  const auto* sid_bytes = static_cast<const BYTE*>(sid);
  if (!sid_bytes || sid_bytes[0] != SID_REVISION || sid_bytes[1] > SID_MAX_SUB_AUTHORITIES)
    return api::fail(ERROR_INVALID_SID, FALSE);
  if (flags & ~DWORD(VALID_INHERIT_FLAGS)) return api::fail(ERROR_INVALID_FLAGS, FALSE);
  const size_t length = sid_length(sid_bytes);
  std::vector<BYTE> ace(8 + length);
  const ACE_HEADER header{type, BYTE(flags), WORD(ace.size())};
  std::memcpy(ace.data(), &header, sizeof header);
  std::memcpy(ace.data() + 4, &mask, 4);
  std::memcpy(ace.data() + 8, sid_bytes, length);
  return insert_aces(acl, revision, MAXDWORD, ace.data(), DWORD(ace.size()), 1);
}

}  // namespace

extern "C" BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  if (!pAcl || !known_revision(dwAclRevision) || nAclLength > 0xFFFF) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (nAclLength < sizeof(ACL)) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  *pAcl = ACL{BYTE(dwAclRevision), 0, WORD(nAclLength & ~DWORD(3)), 0, 0};
  return TRUE;
}

extern "C" BOOL WINAPI IsValidAcl(PACL pAcl) { return bytes_in_use(pAcl) ? TRUE : api::fail(ERROR_INVALID_ACL, FALSE); }

extern "C" BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                                         ACL_INFORMATION_CLASS dwAclInformationClass) {
  std::optional<DWORD> used = bytes_in_use(pAcl);
  if (!used) return api::fail(ERROR_INVALID_ACL, FALSE);
  if (!pAclInformation) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dwAclInformationClass == AclRevisionInformation) {
    if (nAclInformationLength < sizeof(ACL_REVISION_INFORMATION)) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    static_cast<ACL_REVISION_INFORMATION*>(pAclInformation)->AclRevision = pAcl->AclRevision;
    return TRUE;
  }
  if (dwAclInformationClass == AclSizeInformation) {
    if (nAclInformationLength < sizeof(ACL_SIZE_INFORMATION)) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    *static_cast<ACL_SIZE_INFORMATION*>(pAclInformation) = ACL_SIZE_INFORMATION{pAcl->AceCount, *used, pAcl->AclSize - *used};
    return TRUE;
  }
  return api::fail(ERROR_INVALID_PARAMETER, FALSE);
}

extern "C" BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  if (!bytes_in_use(pAcl)) return api::fail(ERROR_INVALID_ACL, FALSE);
  if (!pAce || dwAceIndex >= pAcl->AceCount) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *pAce = reinterpret_cast<BYTE*>(pAcl) + ace_offset(pAcl, dwAceIndex);
  return TRUE;
}

extern "C" BOOL WINAPI AddAce(PACL pAcl, DWORD dwAceRevision, DWORD dwStartingAceIndex, LPVOID pAceList,
                              DWORD nAceListLength) {
  if (!pAceList) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  // Count the entries of the list; they must fill it exactly.
  const auto* list = static_cast<const BYTE*>(pAceList);
  DWORD offset = 0;
  WORD count = 0;
  while (offset < nAceListLength) {
    if (offset + sizeof(ACE_HEADER) > nAceListLength) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
    ACE_HEADER header;
    std::memcpy(&header, list + offset, sizeof header);
    if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > nAceListLength)
      return api::fail(ERROR_INVALID_PARAMETER, FALSE);
    offset += header.AceSize;
    ++count;
  }
  return insert_aces(pAcl, dwAceRevision, dwStartingAceIndex, list, nAceListLength, count);
}

extern "C" BOOL WINAPI DeleteAce(PACL pAcl, DWORD dwAceIndex) {
  std::optional<DWORD> used = bytes_in_use(pAcl);
  if (!used) return api::fail(ERROR_INVALID_ACL, FALSE);
  if (dwAceIndex >= pAcl->AceCount) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  BYTE* base = reinterpret_cast<BYTE*>(pAcl);
  const DWORD at = ace_offset(pAcl, dwAceIndex);
  const DWORD next = ace_offset(pAcl, dwAceIndex + 1);
  std::memmove(base + at, base + next, *used - next);
  pAcl->AceCount = WORD(pAcl->AceCount - 1);
  return TRUE;
}

extern "C" BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return add_ace(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, 0, AccessMask, pSid);
}

extern "C" BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                             PSID pSid) {
  return add_ace(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, AceFlags, AccessMask, pSid);
}

extern "C" BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return add_ace(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, 0, AccessMask, pSid);
}

extern "C" BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                            PSID pSid) {
  return add_ace(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, AceFlags, AccessMask, pSid);
}
