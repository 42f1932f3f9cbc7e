// Owners and DACLs of files and registry keys: read and written as descriptors, checked against the
// process token (READ_CONTROL to read, WRITE_DAC and WRITE_OWNER to change).
#include <cstring>

#include <aclapi.h>

#include "../api.h"
#include "../security_checks.h"

using namespace winsim;

namespace {

// A file or key's security in the model, whichever it is.
struct Target {
  ObjectKind kind = ObjectKind::file;
  std::string path;              // full path of a file, or the key's Registry::hive_path
  std::shared_ptr<RegKey> key;   // null for a file
  DWORD error = ERROR_SUCCESS;   // why there is none
};

Target file_target(Machine& machine, LPCSTR name) {
  api::Path path = api::resolve_path(machine, name);
  if (path.full.empty()) return {ObjectKind::file, {}, nullptr, path.error};
  const FileSystem::Lookup found = machine.files().lookup(path.full);
  if (!found.exists) return {ObjectKind::file, {}, nullptr, DWORD(found.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)};
  return {ObjectKind::file, path.full, nullptr, ERROR_SUCCESS};
}

// Registry object names: "MACHINE\...", "USERS\...", "CURRENT_USER\...", "CLASSES_ROOT\...".
Target key_target(Machine& machine, LPCSTR name) {
  if (!name) return {ObjectKind::key, {}, nullptr, ERROR_INVALID_PARAMETER};
  const std::string text = name;
  const size_t slash = text.find('\\');
  const std::string root = upper_ascii(text.substr(0, slash));
  const std::string rest = slash == std::string::npos ? "" : text.substr(slash + 1);
  const struct {
    const char* object_name;
    const char* root;
  } roots[] = {{"MACHINE", "HKLM"}, {"USERS", "HKU"}, {"CURRENT_USER", "HKCU"}, {"CLASSES_ROOT", "HKCR"}};
  for (const auto& entry : roots) {
    if (root != entry.object_name) continue;
    const std::string path = std::string(entry.root) + "\\" + rest;
    std::shared_ptr<RegKey> key = machine.registry().open(path);
    if (!key) return {ObjectKind::key, {}, nullptr, ERROR_FILE_NOT_FOUND};
    return {ObjectKind::key, machine.registry().hive_path(path), key, ERROR_SUCCESS};
  }
  return {ObjectKind::key, {}, nullptr, ERROR_INVALID_PARAMETER};
}

SecurityInfo security_of(Machine& machine, const Target& target) {
  if (target.key) return machine.registry().security(*target.key, target.path);
  return api::file_security(machine, target.path);
}

void store(Machine& machine, const Target& target, SecurityInfo security) {
  if (target.key) target.key->security = std::move(security);
  else machine.files().set_security(target.path, std::move(security));
}

// The rights reading or writing these parts needs.
ACCESS_MASK rights_to_read(SECURITY_INFORMATION what) {
  return (what & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)) ? READ_CONTROL : 0;
}

ACCESS_MASK rights_to_write(SECURITY_INFORMATION what) {
  ACCESS_MASK rights = 0;
  if (what & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) rights |= WRITE_OWNER;
  if (what & DACL_SECURITY_INFORMATION) rights |= WRITE_DAC;
  return rights;
}

// Writes parts of a descriptor to an object the caller holds `granted` rights on.
DWORD write_security(Machine& machine, const Target& target, ACCESS_MASK granted, const DescriptorParts& parts,
                     SECURITY_INFORMATION what) {
  const ACCESS_MASK needed = rights_to_write(what);
  if ((granted & needed) != needed) return ERROR_ACCESS_DENIED;
  if ((what & OWNER_SECURITY_INFORMATION) && !may_own(machine.process_token(), sid_text(parts.owner)))
    return ERROR_INVALID_OWNER;
  SecurityInfo security = security_of(machine, target);
  const DWORD error = apply_security(security, parts, what);
  if (error == ERROR_SUCCESS) store(machine, target, std::move(security));
  return error;
}

ACCESS_MASK granted_on(Machine& machine, const Target& target) {
  return api::granted_rights(machine, security_of(machine, target), target.kind);
}

// Copies a descriptor out the way GetFileSecurityA does.
BOOL copy_out(const std::vector<BYTE>& bytes, PSECURITY_DESCRIPTOR out, DWORD length, LPDWORD needed) {
  *needed = DWORD(bytes.size());
  if (!out || length < bytes.size()) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(out, bytes.data(), bytes.size());
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI GetFileSecurityA(LPCSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                                        PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength,
                                        LPDWORD lpnLengthNeeded) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpnLengthNeeded) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  Target target = file_target(machine, lpFileName);
  if (target.error != ERROR_SUCCESS) return api::fail(target.error, FALSE);
  const ACCESS_MASK needed = rights_to_read(RequestedInformation);
  if ((granted_on(machine, target) & needed) != needed) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  return copy_out(self_relative_descriptor(security_of(machine, target), RequestedInformation), pSecurityDescriptor,
                  nLength, lpnLengthNeeded);
}

extern "C" BOOL WINAPI SetFileSecurityA(LPCSTR lpFileName, SECURITY_INFORMATION SecurityInformation,
                                        PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return api::fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  Target target = file_target(machine, lpFileName);
  if (target.error != ERROR_SUCCESS) return api::fail(target.error, FALSE);
  const DWORD error = write_security(machine, target, granted_on(machine, target), *parts, SecurityInformation);
  return error == ERROR_SUCCESS ? TRUE : api::fail(error, FALSE);
}

extern "C" LSTATUS WINAPI RegGetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                            PSECURITY_DESCRIPTOR pSecurityDescriptor, LPDWORD lpcbSecurityDescriptor) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  auto object = machine.handles().get<KeyObject>(reinterpret_cast<HANDLE>(hKey), &access);
  if (!object) return ERROR_INVALID_HANDLE;
  if (object->key->deleted) return ERROR_KEY_DELETED;
  if (!lpcbSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  const ACCESS_MASK needed = rights_to_read(SecurityInformation);
  if ((access & needed) != needed) return ERROR_ACCESS_DENIED;
  const std::vector<BYTE> bytes =
      self_relative_descriptor(machine.registry().security(*object->key, object->path), SecurityInformation);
  const DWORD size = *lpcbSecurityDescriptor;
  *lpcbSecurityDescriptor = DWORD(bytes.size());
  if (!pSecurityDescriptor || size < bytes.size()) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(pSecurityDescriptor, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                            PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  auto object = machine.handles().get<KeyObject>(reinterpret_cast<HANDLE>(hKey), &access);
  if (!object) return ERROR_INVALID_HANDLE;
  if (object->key->deleted) return ERROR_KEY_DELETED;
  std::optional<DescriptorParts> parts = descriptor_parts(pSecurityDescriptor);
  if (!parts) return ERROR_INVALID_SECURITY_DESCR;
  return LSTATUS(write_security(machine, Target{ObjectKind::key, object->path, object->key, ERROR_SUCCESS}, access,
                                *parts, SecurityInformation));
}

extern "C" DWORD WINAPI SetNamedSecurityInfoA(LPSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                              PACL pDacl, PACL) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  Target target;
  if (ObjectType == SE_FILE_OBJECT) target = file_target(machine, pObjectName);
  else if (ObjectType == SE_REGISTRY_KEY) target = key_target(machine, pObjectName);
  else return ERROR_INVALID_PARAMETER;
  if (target.error != ERROR_SUCCESS) return target.error;
  DescriptorParts parts;
  parts.owner = static_cast<const BYTE*>(psidOwner);
  parts.group = static_cast<const BYTE*>(psidGroup);
  parts.dacl_present = true;
  parts.dacl = pDacl;
  // Without PROTECTED_DACL_SECURITY_INFORMATION the object goes on inheriting from its parent.
  parts.control = (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) ? 0 : SE_DACL_AUTO_INHERIT_REQ;
  if ((SecurityInfo & OWNER_SECURITY_INFORMATION) && sid_text(parts.owner).empty()) return ERROR_INVALID_PARAMETER;
  return write_security(machine, target, granted_on(machine, target), parts, SecurityInfo);
}

extern "C" DWORD WINAPI GetNamedSecurityInfoA(LPCSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                              PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!ppSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  Target target;
  if (ObjectType == SE_FILE_OBJECT) target = file_target(machine, pObjectName);
  else if (ObjectType == SE_REGISTRY_KEY) target = key_target(machine, pObjectName);
  else return ERROR_INVALID_PARAMETER;
  if (target.error != ERROR_SUCCESS) return target.error;
  const ACCESS_MASK needed = rights_to_read(SecurityInfo);
  if ((granted_on(machine, target) & needed) != needed) return ERROR_ACCESS_DENIED;
  const std::vector<BYTE> bytes = self_relative_descriptor(security_of(machine, target), SecurityInfo);
  void* block = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(block, bytes.data(), bytes.size());
  const DescriptorParts parts = *descriptor_parts(block);
  if (ppsidOwner) *ppsidOwner = const_cast<BYTE*>(parts.owner);
  if (ppsidGroup) *ppsidGroup = const_cast<BYTE*>(parts.group);
  if (ppDacl) *ppDacl = const_cast<PACL>(parts.dacl);
  if (ppSacl) *ppSacl = nullptr;
  *ppSecurityDescriptor = block;
  return ERROR_SUCCESS;
}
