// Security descriptors in the caller's memory: the absolute form is built and changed, both forms
// are read.
#include <algorithm>
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

constexpr WORD kSettableControl = SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
                                  SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_SACL_PROTECTED;

// The absolute descriptor a setter may change; null (with the error set) for anything else.
SECURITY_DESCRIPTOR* absolute(PSECURITY_DESCRIPTOR descriptor) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (!sd) return api::fail(ERROR_INVALID_PARAMETER, nullptr);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return api::fail(ERROR_UNKNOWN_REVISION, nullptr);
  if (sd->Control & SE_SELF_RELATIVE) return api::fail(ERROR_INVALID_SECURITY_DESCR, nullptr);
  return sd;
}

}  // namespace

extern "C" BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) return api::fail(ERROR_UNKNOWN_REVISION, FALSE);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

extern "C" BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  return descriptor_parts(pSecurityDescriptor) ? TRUE : api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
}

extern "C" DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return 0;
  const auto* base = static_cast<const BYTE*>(pSecurityDescriptor);
  if (parts->control & SE_SELF_RELATIVE) {
    size_t end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    if (parts->owner) end = std::max<size_t>(end, parts->owner - base + sid_length(parts->owner));
    if (parts->group) end = std::max<size_t>(end, parts->group - base + sid_length(parts->group));
    if (parts->dacl) end = std::max<size_t>(end, reinterpret_cast<const BYTE*>(parts->dacl) - base + parts->dacl->AclSize);
    return DWORD(end);
  }
  size_t length = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  if (parts->owner) length += sid_length(parts->owner);
  if (parts->group) length += sid_length(parts->group);
  if (parts->dacl) length += parts->dacl->AclSize;
  return DWORD(length);
}

extern "C" BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                    PSECURITY_DESCRIPTOR_CONTROL pControl, LPDWORD lpdwRevision) {
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (!pControl || !lpdwRevision) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *pControl = parts->control;
  *lpdwRevision = static_cast<const BYTE*>(pSecurityDescriptor)[0];
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                    SECURITY_DESCRIPTOR_CONTROL ControlBitsOfInterest,
                                                    SECURITY_DESCRIPTOR_CONTROL ControlBitsToSet) {
  if ((ControlBitsOfInterest | ControlBitsToSet) & ~kSettableControl) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* base = static_cast<BYTE*>(pSecurityDescriptor);
  if (!descriptor_parts(base)) return api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  WORD control;
  std::memcpy(&control, base + 2, sizeof control);
  control = WORD((control & ~ControlBitsOfInterest) | (ControlBitsToSet & ControlBitsOfInterest));
  std::memcpy(base + 2, &control, sizeof control);
  return TRUE;
}

extern "C" BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                                 PACL* pDacl, LPBOOL lpbDaclDefaulted) {
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (!lpbDaclPresent || !pDacl || !lpbDaclDefaulted) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpbDaclPresent = parts->dacl_present;
  if (parts->dacl_present) {
    *pDacl = const_cast<PACL>(parts->dacl);
    *lpbDaclDefaulted = (parts->control & SE_DACL_DEFAULTED) != 0;
  }
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                                                 PACL pDacl, BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* sd = absolute(pSecurityDescriptor);
  if (!sd) return FALSE;
  sd->Control &= ~WORD(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
  sd->Dacl = nullptr;
  if (bDaclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    sd->Dacl = pDacl;
    if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
  }
  return TRUE;
}

extern "C" BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                                  LPBOOL lpbOwnerDefaulted) {
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (!pOwner || !lpbOwnerDefaulted) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  *pOwner = const_cast<BYTE*>(parts->owner);
  *lpbOwnerDefaulted = (parts->control & SE_OWNER_DEFAULTED) != 0;
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                                  BOOL bOwnerDefaulted) {
  SECURITY_DESCRIPTOR* sd = absolute(pSecurityDescriptor);
  if (!sd) return FALSE;
  sd->Owner = pOwner;
  sd->Control &= ~WORD(SE_OWNER_DEFAULTED);
  if (bOwnerDefaulted) sd->Control |= SE_OWNER_DEFAULTED;
  return TRUE;
}
