// The registry calls over the machine's registry model.
#include <cstring>

#include "../api.h"
#include "../security_checks.h"

using namespace winsim;

namespace {

constexpr REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

struct KeyRef {
  std::shared_ptr<RegKey> key;
  std::string path;  // Registry::hive_path
  REGSAM access = 0;
  LONG error = ERROR_SUCCESS;
};

// The key behind a predefined root or an open key handle.
KeyRef key_of(Machine& machine, HKEY hKey) {
  const struct {
    HKEY handle;
    const char* name;
  } roots[] = {
      {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}, {HKEY_CLASSES_ROOT, "HKCR"}, {HKEY_USERS, "HKU"}};
  for (const auto& root : roots) {
    if (hKey != root.handle) continue;
    Registry& registry = machine.registry();
    std::shared_ptr<RegKey> key = registry.root(root.name);
    if (!key) break;
    return {key, registry.hive_path(root.name), KEY_ALL_ACCESS, ERROR_SUCCESS};
  }

  DWORD access = 0;
  auto object = machine.handles().get<KeyObject>(reinterpret_cast<HANDLE>(hKey), &access);
  if (!object) return {nullptr, {}, 0, ERROR_INVALID_HANDLE};
  if (object->key->deleted) return {nullptr, {}, 0, ERROR_KEY_DELETED};
  return {object->key, object->path, access, ERROR_SUCCESS};
}

// The path of a key below another: "HKLM\A" and the parts {"B", "C"} give "HKLM\A\B\C".
std::string path_below(std::string path, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) path += "\\" + part;
  return path;
}

// The rights a request asks for, generic rights mapped and MAXIMUM_ALLOWED granted as everything the
// key allows.
REGSAM requested_rights(Machine& machine, const RegKey& key, const std::string& path, REGSAM sam) {
  REGSAM rights = map_generic_rights(ObjectKind::key, sam & ~kViewFlags);
  if (rights & MAXIMUM_ALLOWED)
    rights = (rights & ~MAXIMUM_ALLOWED) | api::key_granted_rights(machine, key, path);
  return rights;
}

HKEY open_handle(Machine& machine, std::shared_ptr<RegKey> key, std::string path, REGSAM rights) {
  auto object = std::make_shared<KeyObject>();
  object->key = std::move(key);
  object->path = std::move(path);
  return reinterpret_cast<HKEY>(machine.handles().add(object, rights));
}

// Copies a name into a caller's buffer of *size characters (with the zero); false when too small.
bool copy_name(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (*size <= name.size()) return false;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = DWORD(name.size());
  return true;
}

}  // namespace

extern "C" LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef parent = key_of(machine, hKey);
  if (!parent.key) return parent.error;
  const std::string sub = lpSubKey ? lpSubKey : "";
  if (!sub.empty() && sub[0] == '\\') return ERROR_BAD_PATHNAME;
  std::shared_ptr<RegKey> key = machine.registry().walk(parent.key, sub);
  if (!key) return ERROR_FILE_NOT_FOUND;
  std::string path = path_below(parent.path, split_key_path(sub));
  const REGSAM rights = requested_rights(machine, *key, path, samDesired);
  if (!api::key_access(machine, *key, path, rights)) return ERROR_ACCESS_DENIED;
  *phkResult = open_handle(machine, key, std::move(path), rights);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                                          const struct _SECURITY_ATTRIBUTES*, PHKEY phkResult,
                                          LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef parent = key_of(machine, hKey);
  if (!parent.key) return parent.error;
  const std::string sub = lpSubKey ? lpSubKey : "";
  if (!sub.empty() && sub[0] == '\\') return ERROR_BAD_PATHNAME;

  Registry& registry = machine.registry();
  // Check the whole path before creating anything.
  std::shared_ptr<RegKey> key = parent.key;
  std::string path = parent.path;
  std::vector<std::string> parts = split_key_path(sub);
  size_t existing = 0;
  for (; existing < parts.size(); ++existing) {
    std::shared_ptr<RegKey> next = registry.subkey(key, parts[existing]);
    if (!next) break;
    key = next;
    path += "\\" + parts[existing];
  }
  const bool creates = existing < parts.size();
  if (creates) {
    const bool first_below_handle = existing == 0;
    if (first_below_handle && !(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (!api::key_access(machine, *key, path, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    for (size_t i = existing; i < parts.size(); ++i) {
      key = registry.create_subkey(key, parts[i]);
      path += "\\" + parts[i];
    }
  }
  const REGSAM rights = requested_rights(machine, *key, path, samDesired);
  if (!api::key_access(machine, *key, path, rights)) return ERROR_ACCESS_DENIED;
  *phkResult = open_handle(machine, key, std::move(path), rights);
  if (lpdwDisposition) *lpdwDisposition = creates ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                           LPDWORD lpcbData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  const RegValue* value = ref.key->find_value(lpValueName ? lpValueName : "");
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = value->type;
  const DWORD size = DWORD(value->data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, value->data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                         DWORD cbData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> data(lpData, lpData + cbData);
  // A string that lacks its terminating zero gets one.
  const bool string_type = dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ;
  if (string_type && !data.empty() && data.back() != 0) data.push_back(0);
  set_key_value(*ref.key, lpValueName ? lpValueName : "", dwType, std::move(data));
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                                        LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  const std::shared_ptr<RegKey>* found = ref.key->subkeys.at(dwIndex);
  if (!found) return ERROR_NO_MORE_ITEMS;
  const RegKey& subkey = **found;
  if (!copy_name(subkey.name, lpName, lpcchName)) return ERROR_MORE_DATA;
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = '\0';
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = subkey.last_write;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  if (dwIndex >= ref.key->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = ref.key->values[dwIndex];
  const DWORD size = DWORD(value.data.size());
  const bool data_fits = !lpData || *lpcbData >= size;
  if (lpType) *lpType = value.type;
  if (*lpcchValueName <= value.name.size() || !data_fits) {
    if (lpcbData) *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  copy_name(value.name, lpValueName, lpcchValueName);
  if (lpData && size) std::memcpy(lpData, value.data.data(), size);
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                                           LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                           LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                           LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                           PFILETIME lpftLastWriteTime) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const RegKey& key = *ref.key;
  size_t max_subkey = 0, max_name = 0, max_data = 0;
  for (const auto& [upper, subkey] : key.subkeys) max_subkey = std::max(max_subkey, subkey->name.size());
  for (const RegValue& value : key.values) {
    max_name = std::max(max_name, value.name.size());
    max_data = std::max(max_data, value.data.size());
  }
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = DWORD(key.subkeys.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = DWORD(max_subkey);
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = DWORD(key.values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = DWORD(max_name);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = DWORD(max_data);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = key.last_write;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef parent = key_of(machine, hKey);
  if (!parent.key) return parent.error;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  if (lpSubKey[0] == '\\') return ERROR_BAD_PATHNAME;
  // An empty subkey names the key of the handle itself.
  std::shared_ptr<RegKey> target = machine.registry().walk(parent.key, lpSubKey);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (!api::key_access(machine, *target, path_below(parent.path, split_key_path(lpSubKey)), DELETE))
    return ERROR_ACCESS_DENIED;
  if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
  if (!machine.registry().remove(*target)) return ERROR_ACCESS_DENIED;  // a root
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  KeyRef ref = key_of(machine, hKey);
  if (!ref.key) return ref.error;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return ref.key->values.erase(lpValueName ? lpValueName : "") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_USERS)
    return ERROR_SUCCESS;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.handles().get<KeyObject>(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
  machine.handles().close(reinterpret_cast<HANDLE>(hKey));
  return ERROR_SUCCESS;
}
