#include "../api.h"

namespace winsim::api {

namespace {

// Folders below system32 that stay the 64-bit ones for 32-bit programs.
const char* const kNotRedirected[] = {"CATROOT", "CATROOT2", "DRIVERS\\ETC", "LOGFILES", "SPOOL"};

bool starts_with_folder(const std::string& upper, const std::string& folder) {
  return upper.compare(0, folder.size(), folder) == 0 && (upper.size() == folder.size() || upper[folder.size()] == '\\');
}

// The last name of a path loses its trailing dots and spaces ("a.txt. " is "a.txt"); "." and ".."
// keep theirs.
std::string_view without_trailing_dots_and_spaces(std::string_view text) {
  const std::string_view last = text.substr(text.find_last_of("\\/") + 1);
  if (last == "." || last == "..") return text;
  const size_t end = text.find_last_not_of(". ");
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// For our 32-bit programs on a 64-bit Windows, system32 is SysWOW64 unless the calling thread
// switched redirection off.
std::string redirected(Machine& machine, std::string full) {
  if (!machine.os().x64 || machine.program_is_64bit || this_thread().wow64_redirection_disabled) return full;
  const StandardFolders folders = machine.folders();
  const std::string upper = upper_ascii(full);
  const std::string system = upper_ascii(folders.system);
  if (!starts_with_folder(upper, system)) return full;
  const std::string rest = upper.substr(system.size());
  for (const char* folder : kNotRedirected)
    if (starts_with_folder(rest, std::string("\\") + folder)) return full;
  return folders.system_wow64 + full.substr(system.size());
}

}  // namespace

Path resolve_path(Machine& machine, LPCSTR path) {
  if (!path) return {{}, ERROR_INVALID_PARAMETER};
  std::string_view text(path);
  // "\\?\" turns off the MAX_PATH limit and the trimming of the last name.
  const bool verbatim = text.starts_with("\\\\?\\");
  if (verbatim) text.remove_prefix(4);
  if (!verbatim && text.size() >= MAX_PATH) return {{}, ERROR_FILENAME_EXCED_RANGE};
  if (text.find_first_of("*?<>|\"") != std::string_view::npos) return {{}, ERROR_INVALID_NAME};
  const bool ends_in_separator = !text.empty() && (text.back() == '\\' || text.back() == '/');
  if (!verbatim && !ends_in_separator) text = without_trailing_dots_and_spaces(text);
  std::optional<std::string> full = full_windows_path(text, machine.current_directory);
  if (!full) return {{}, ERROR_PATH_NOT_FOUND};
  if (!verbatim && full->size() >= MAX_PATH) return {{}, ERROR_FILENAME_EXCED_RANGE};
  std::string resolved = redirected(machine, std::move(*full));
  // A trailing separator names a folder: after a file's name it is a bad name.
  if (ends_in_separator) {
    const std::optional<DWORD> attributes = machine.files().attributes(resolved);
    if (attributes && !(*attributes & FILE_ATTRIBUTE_DIRECTORY)) return {{}, ERROR_INVALID_NAME};
  }
  return {std::move(resolved), ERROR_SUCCESS};
}

UINT copy_folder_text(const std::string& text, LPSTR buffer, UINT size) {
  if (!buffer || size <= text.size()) return UINT(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return UINT(text.size());
}

}  // namespace winsim::api
