#include "../api.h"

namespace winsim::api {

namespace {

// Folders below system32 that stay the 64-bit ones for 32-bit programs.
const char* const kNotRedirected[] = {"CATROOT", "CATROOT2", "DRIVERS\\ETC", "LOGFILES", "SPOOL"};

bool starts_with_folder(const std::string& upper, const std::string& folder) {
  return upper.compare(0, folder.size(), folder) == 0 && (upper.size() == folder.size() || upper[folder.size()] == '\\');
}

}  // namespace

Path resolve_path(Machine& machine, LPCSTR path) {
  if (!path) return {{}, ERROR_INVALID_PARAMETER};
  const std::string_view text(path);
  if (text.find_first_of("*?<>|\"") != std::string_view::npos) return {{}, ERROR_INVALID_NAME};
  std::optional<std::string> full = full_windows_path(text, machine.current_directory);
  if (!full) return {{}, ERROR_PATH_NOT_FOUND};

  if (!machine.os().x64 || this_thread().wow64_redirection_disabled) return {std::move(*full), ERROR_SUCCESS};
  const StandardFolders folders = machine.folders();
  const std::string upper = upper_ascii(*full);
  const std::string system = upper_ascii(folders.system);
  if (!starts_with_folder(upper, system)) return {std::move(*full), ERROR_SUCCESS};
  const std::string rest = upper.substr(system.size());
  for (const char* folder : kNotRedirected)
    if (starts_with_folder(rest, std::string("\\") + folder)) return {std::move(*full), ERROR_SUCCESS};
  return {folders.system_wow64 + full->substr(system.size()), ERROR_SUCCESS};
}

UINT copy_folder_text(const std::string& text, LPSTR buffer, UINT size) {
  if (!buffer || size <= text.size()) return UINT(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return UINT(text.size());
}

}  // namespace winsim::api
