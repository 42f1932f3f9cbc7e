// Profile (INI) files.
#include <charconv>
#include <cstring>

#include "../api.h"
#include "../security_checks.h"
#include "model/ini_text.h"
#include "model/profile_files.h"

using namespace winsim;

namespace {

// A plain file name means a file in the Windows folder; no name means win.ini.
api::Path profile_path(Machine& machine, LPCSTR file_name) {
  const char* name = file_name ? file_name : "win.ini";
  if (!std::strpbrk(name, "\\/:")) {
    const std::string full = machine.folders().windows + "\\" + name;
    return api::resolve_path(machine, full.c_str());
  }
  return api::resolve_path(machine, name);
}

// The file's text; nullptr when it does not exist.
const IniText* read_profile(Machine& machine, LPCSTR file_name) {
  api::Path path = profile_path(machine, file_name);
  if (path.full.empty()) return nullptr;
  return machine.profile_files().read(path.full);
}

// One string: truncated to size-1 characters with its zero; returns the characters copied.
DWORD copy_string(const std::string& text, LPSTR buffer, DWORD size) {
  const size_t count = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return DWORD(count);
}

// A list of zero-terminated strings ending in an extra zero. When it does not fit, the last string
// is truncated and followed by two zeros and the result is size-2.
DWORD copy_list(const std::vector<std::string>& strings, LPSTR buffer, DWORD size) {
  std::string joined;
  for (const std::string& text : strings) joined += text + '\0';
  if (joined.size() + 1 <= size) {
    std::memcpy(buffer, joined.data(), joined.size());
    buffer[joined.size()] = '\0';
    if (joined.empty() && size > 1) buffer[1] = '\0';
    return DWORD(joined.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, joined.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// Writing changes the file; a missing one is added to its folder.
bool may_write_profile(Machine& machine, const std::string& full, bool exists) {
  return exists ? api::file_access(machine, full, FILE_WRITE_DATA)
                : api::file_access(machine, parent_path(full), FILE_ADD_FILE);
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

extern "C" DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                 LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const IniText* ini = read_profile(machine, lpFileName);
  if (!lpAppName || !lpKeyName) {
    std::vector<std::string> names;
    if (ini) names = lpAppName ? ini->keys(lpAppName) : ini->section_names();
    api::set_error(ini ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return copy_list(names, lpReturnedString, nSize);
  }
  std::optional<std::string> value = ini ? ini->value(lpAppName, lpKeyName) : std::nullopt;
  if (value) {
    api::set_error(ERROR_SUCCESS);
    return copy_string(strip_quotes(*value), lpReturnedString, nSize);
  }
  api::set_error(ERROR_FILE_NOT_FOUND);
  return copy_string(without_trailing_blanks(lpDefault ? lpDefault : ""), lpReturnedString, nSize);
}

extern "C" DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                  LPCSTR lpFileName) {
  if (!lpAppName || !lpReturnedString || nSize == 0) return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const IniText* ini = read_profile(machine, lpFileName);
  api::set_error(ini ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return copy_list(ini ? ini->section_lines(lpAppName) : std::vector<std::string>{}, lpReturnedString, nSize);
}

extern "C" DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  if (!lpszReturnBuffer || nSize == 0) return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const IniText* ini = read_profile(machine, lpFileName);
  api::set_error(ini ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return copy_list(ini ? ini->section_names() : std::vector<std::string>{}, lpszReturnBuffer, nSize);
}

extern "C" UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return api::fail(ERROR_INVALID_PARAMETER, UINT(nDefault));
  char text[64];
  GetPrivateProfileStringA(lpAppName, lpKeyName, "", text, sizeof text, lpFileName);
  if (text[0] == '\0') return UINT(nDefault);
  // The leading decimal digits count, with an optional sign; text without digits is 0.
  const char* begin = text + (text[0] == '+' ? 1 : 0);
  int value = 0;
  std::from_chars(begin, text + std::strlen(text), value);
  return UINT(value);
}

extern "C" BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                  LPCSTR lpFileName) {
  if (!lpAppName) {
    // WritePrivateProfileString(NULL, NULL, NULL, file) flushes; writes here go straight to the file.
    return lpKeyName || lpString ? api::fail(ERROR_INVALID_PARAMETER, FALSE) : TRUE;
  }
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = profile_path(machine, lpFileName);
  if (path.full.empty()) return api::fail(path.error, FALSE);
  // The access check looks at no file, so the kept copy of the file stays current.
  const auto may_write = [&](bool exists) { return may_write_profile(machine, path.full, exists); };
  const DWORD error = machine.profile_files().write(path.full, lpString != nullptr, may_write, [&](IniText& ini) {
    if (!lpKeyName) {
      ini.remove_section(lpAppName);
    } else if (!lpString) {
      ini.remove_key(lpAppName, lpKeyName);
    } else {
      ini.set(lpAppName, lpKeyName, lpString);
    }
  });
  return error == ERROR_SUCCESS ? TRUE : api::fail(error, FALSE);
}
