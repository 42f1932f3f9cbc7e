#include "winsim/security.h"

#include <cstring>

namespace winsim {

namespace {

ACCESS_MASK full_rights(ObjectKind kind) { return kind == ObjectKind::file ? FILE_ALL_ACCESS : KEY_ALL_ACCESS; }

// The token's SIDs that grant (enabled) and that deny (enabled or deny-only).
bool token_allows_with(const TokenState& token, std::string_view sid) {
  if (sid == token.user_sid) return true;
  for (const TokenGroup& group : token.groups)
    if (group.sid == sid && (group.attributes & SE_GROUP_ENABLED)) return true;
  return false;
}

bool token_denies_with(const TokenState& token, std::string_view sid) {
  if (sid == token.user_sid) return true;
  for (const TokenGroup& group : token.groups)
    if (group.sid == sid && (group.attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY))) return true;
  return false;
}

void append(std::vector<BYTE>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

ACCESS_MASK map_generic_rights(ObjectKind kind, ACCESS_MASK mask) {
  const bool file = kind == ObjectKind::file;
  ACCESS_MASK mapped = mask & ~ACCESS_MASK(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ) mapped |= file ? FILE_GENERIC_READ : KEY_READ;
  if (mask & GENERIC_WRITE) mapped |= file ? FILE_GENERIC_WRITE : KEY_WRITE;
  if (mask & GENERIC_EXECUTE) mapped |= file ? FILE_GENERIC_EXECUTE : KEY_EXECUTE;
  if (mask & GENERIC_ALL) mapped |= full_rights(kind);
  return mapped;
}

ACCESS_MASK granted_rights(const SecurityInfo& security, const TokenState& token, ObjectKind kind) {
  const ACCESS_MASK all = full_rights(kind);
  ACCESS_MASK granted = 0;
  if (!security.dacl) {
    granted = all;
  } else {
    ACCESS_MASK denied = 0;
    if (token_allows_with(token, security.owner)) granted |= READ_CONTROL | WRITE_DAC;
    for (const Ace& ace : *security.dacl) {
      if (ace.flags & INHERIT_ONLY_ACE) continue;
      const ACCESS_MASK mask = map_generic_rights(kind, ace.mask);
      if (ace.type == ACCESS_DENIED_ACE_TYPE && token_denies_with(token, ace.sid)) denied |= mask & ~granted;
      if (ace.type == ACCESS_ALLOWED_ACE_TYPE && token_allows_with(token, ace.sid)) granted |= mask & ~denied;
    }
  }
  if (token.enabled(SE_TAKE_OWNERSHIP_NAME)) granted |= WRITE_OWNER;
  return granted & all;
}

bool access_granted(const SecurityInfo& security, const TokenState& token, ObjectKind kind, ACCESS_MASK desired) {
  const ACCESS_MASK wanted = map_generic_rights(kind, desired) & ~ACCESS_MASK(MAXIMUM_ALLOWED);
  return (wanted & ~granted_rights(security, token, kind)) == 0;
}

size_t sid_length(const BYTE* sid) { return 8 + 4 * size_t(sid[1]); }

std::string sid_text(const BYTE* sid) {
  if (!sid || sid[0] != SID_REVISION || sid[1] > SID_MAX_SUB_AUTHORITIES) return {};
  std::uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (BYTE i = 0; i < sid[1]; ++i) {
    DWORD sub = 0;
    std::memcpy(&sub, sid + 8 + 4 * i, 4);
    text += "-" + std::to_string(sub);
  }
  return text;
}

std::vector<BYTE> acl_bytes(const std::vector<Ace>& aces) {
  std::vector<BYTE> out(sizeof(ACL));
  for (const Ace& ace : aces) {
    const std::vector<BYTE> sid = sid_bytes(ace.sid);
    const ACE_HEADER header{ace.type, ace.flags, WORD(8 + sid.size())};
    append(out, &header, sizeof header);
    append(out, &ace.mask, sizeof ace.mask);
    append(out, sid.data(), sid.size());
  }
  const ACL acl{ACL_REVISION, 0, WORD(out.size()), WORD(aces.size()), 0};
  std::memcpy(out.data(), &acl, sizeof acl);
  return out;
}

std::optional<std::vector<Ace>> aces_of(const ACL* acl) {
  if (!acl || (acl->AclRevision != ACL_REVISION && acl->AclRevision != ACL_REVISION_DS) || acl->AclSize < sizeof(ACL))
    return std::nullopt;
  const auto* base = reinterpret_cast<const BYTE*>(acl);
  size_t offset = sizeof(ACL);
  std::vector<Ace> aces;
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return std::nullopt;
    ACE_HEADER header;
    std::memcpy(&header, base + offset, sizeof header);
    if (header.AceSize < 8 || offset + header.AceSize > acl->AclSize) return std::nullopt;
    Ace ace{header.AceType, header.AceFlags, 0, {}};
    std::memcpy(&ace.mask, base + offset + 4, 4);
    const BYTE* sid = base + offset + 8;
    if (header.AceSize < 16 || 8 + sid_length(sid) > header.AceSize) return std::nullopt;
    ace.sid = sid_text(sid);
    if (ace.sid.empty()) return std::nullopt;
    aces.push_back(std::move(ace));
    offset += header.AceSize;
  }
  return aces;
}

std::vector<BYTE> self_relative_descriptor(const SecurityInfo& security, SECURITY_INFORMATION what) {
  std::vector<BYTE> out(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
  SECURITY_DESCRIPTOR_RELATIVE header{SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
  auto put_sid = [&](const std::string& text, DWORD& field) {
    const std::vector<BYTE> sid = sid_bytes(text);
    if (sid.empty()) return;
    field = DWORD(out.size());
    append(out, sid.data(), sid.size());
  };
  if (what & OWNER_SECURITY_INFORMATION) put_sid(security.owner, header.Owner);
  if (what & GROUP_SECURITY_INFORMATION) put_sid(security.group, header.Group);
  if (what & DACL_SECURITY_INFORMATION) {
    header.Control |= SE_DACL_PRESENT | (security.control & (SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED));
    if (security.dacl) {
      header.Dacl = DWORD(out.size());
      const std::vector<BYTE> acl = acl_bytes(*security.dacl);
      append(out, acl.data(), acl.size());
    }
  }
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

std::optional<DescriptorParts> descriptor_parts(const void* descriptor) {
  if (!descriptor) return std::nullopt;
  const auto* base = static_cast<const BYTE*>(descriptor);
  if (base[0] != SECURITY_DESCRIPTOR_REVISION) return std::nullopt;
  DescriptorParts parts;
  std::memcpy(&parts.control, base + 2, sizeof parts.control);
  parts.dacl_present = parts.control & SE_DACL_PRESENT;
  if (parts.control & SE_SELF_RELATIVE) {
    SECURITY_DESCRIPTOR_RELATIVE header;
    std::memcpy(&header, base, sizeof header);
    if (header.Owner) parts.owner = base + header.Owner;
    if (header.Group) parts.group = base + header.Group;
    if (parts.dacl_present && header.Dacl) parts.dacl = reinterpret_cast<const ACL*>(base + header.Dacl);
  } else {
    SECURITY_DESCRIPTOR header;
    std::memcpy(&header, base, sizeof header);
    parts.owner = static_cast<const BYTE*>(header.Owner);
    parts.group = static_cast<const BYTE*>(header.Group);
    if (parts.dacl_present) parts.dacl = header.Dacl;
  }
  return parts;
}

DWORD apply_security(SecurityInfo& security, const DescriptorParts& parts, SECURITY_INFORMATION what) {
  SecurityInfo changed = security;
  if (what & OWNER_SECURITY_INFORMATION) {
    changed.owner = sid_text(parts.owner);
    if (changed.owner.empty()) return ERROR_INVALID_OWNER;
  }
  if (what & GROUP_SECURITY_INFORMATION) {
    const std::string group = sid_text(parts.group);
    if (!group.empty()) changed.group = group;
  }
  if (what & DACL_SECURITY_INFORMATION) {
    if (parts.dacl_present && parts.dacl) {
      std::optional<std::vector<Ace>> aces = aces_of(parts.dacl);
      if (!aces) return ERROR_INVALID_ACL;
      changed.dacl = std::move(*aces);
    } else {
      changed.dacl.reset();
    }
    changed.control = parts.control & (SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED);
    if (parts.control & SE_DACL_AUTO_INHERIT_REQ) changed.control |= SE_DACL_AUTO_INHERITED;
    if (what & PROTECTED_DACL_SECURITY_INFORMATION) changed.control |= SE_DACL_PROTECTED;
    if (what & UNPROTECTED_DACL_SECURITY_INFORMATION) changed.control &= ~WORD(SE_DACL_PROTECTED);
  }
  security = std::move(changed);
  return ERROR_SUCCESS;
}

bool may_own(const TokenState& token, std::string_view owner) {
  if (owner == token.user_sid || token.enabled(SE_RESTORE_NAME)) return true;
  for (const TokenGroup& group : token.groups)
    if (group.sid == owner && (group.attributes & SE_GROUP_OWNER) && (group.attributes & SE_GROUP_ENABLED))
      return true;
  return false;
}

}  // namespace winsim
