// Security of files and registry keys: each has an owner and a DACL, and every open is checked
// against the process token. An object without a descriptor of its own takes the default of its place
// (default_access.h). Windows 9x checks nothing.
//
// Access check, as Windows does it: the owner always gets READ_CONTROL and WRITE_DAC; an enabled
// SeTakeOwnershipPrivilege gives WRITE_OWNER; then the DACL's entries are walked in order (entries
// marked inherit-only are passed over), a deny entry of one of the token's SIDs refuses the rights not
// yet granted, an allow entry of an enabled SID grants them. A missing DACL grants everything, an
// empty one nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "accounts.h"

namespace winsim {

struct Ace {
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;  // or ACCESS_DENIED_ACE_TYPE
  BYTE flags = 0;                       // inheritance flags
  ACCESS_MASK mask = 0;
  std::string sid;  // "S-1-5-32-544"

  bool operator==(const Ace&) const = default;
};

struct SecurityInfo {
  std::string owner;
  std::string group;
  std::optional<std::vector<Ace>> dacl;  // nullopt: no DACL, full access for everyone
  WORD control = 0;                      // SE_DACL_AUTO_INHERITED, SE_DACL_PROTECTED

  bool operator==(const SecurityInfo&) const = default;
};

enum class ObjectKind { file, key };

// Well-known SIDs.
inline constexpr const char* kEveryoneSid = "S-1-1-0";
inline constexpr const char* kSystemSid = "S-1-5-18";
inline constexpr const char* kAdministratorsSid = "S-1-5-32-544";
inline constexpr const char* kUsersSid = "S-1-5-32-545";

// Generic rights mapped to the object kind's own rights.
ACCESS_MASK map_generic_rights(ObjectKind kind, ACCESS_MASK mask);
// Everything the token may do to the object (mapped rights).
ACCESS_MASK granted_rights(const SecurityInfo& security, const TokenState& token, ObjectKind kind);
// Whether the token gets every right of `desired` (generic rights mapped; MAXIMUM_ALLOWED asks for
// nothing in particular).
bool access_granted(const SecurityInfo& security, const TokenState& token, ObjectKind kind, ACCESS_MASK desired);

// Binary records.
std::string sid_text(const BYTE* sid);  // empty when the bytes are not a valid SID
size_t sid_length(const BYTE* sid);
std::vector<BYTE> acl_bytes(const std::vector<Ace>& aces);
// The entries of a binary ACL; nullopt when it is malformed.
std::optional<std::vector<Ace>> aces_of(const ACL* acl);
// The parts of `security` that `what` names, as a self-relative descriptor.
std::vector<BYTE> self_relative_descriptor(const SecurityInfo& security, SECURITY_INFORMATION what);

// The parts of a caller's descriptor (absolute or self-relative).
struct DescriptorParts {
  WORD control = 0;
  const BYTE* owner = nullptr;
  const BYTE* group = nullptr;
  bool dacl_present = false;
  const ACL* dacl = nullptr;  // null with dacl_present: a null DACL
};
// Nullopt when the descriptor is not valid.
std::optional<DescriptorParts> descriptor_parts(const void* descriptor);

// Applies the parts `what` names from a caller's descriptor (already checked) to `security`.
// Returns ERROR_SUCCESS or the error Windows gives.
DWORD apply_security(SecurityInfo& security, const DescriptorParts& parts, SECURITY_INFORMATION what);

// Whether the token may make `owner` the owner of an object: its own user, or a group of the token
// that may own objects, or any SID with SeRestorePrivilege enabled.
bool may_own(const TokenState& token, std::string_view owner);

}  // namespace winsim
