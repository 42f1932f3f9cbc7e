// Searching folders with wildcards.
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

WIN32_FIND_DATAA find_data(const std::string& name, DWORD attributes, std::uint64_t size, FILETIME time) {
  WIN32_FIND_DATAA data{};
  data.dwFileAttributes = attributes;
  data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = time;
  data.nFileSizeHigh = DWORD(size >> 32);
  data.nFileSizeLow = DWORD(size);
  std::strncpy(data.cFileName, name.c_str(), MAX_PATH - 1);
  return data;
}

}  // namespace

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) return api::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const std::string text(lpFileName);
  const size_t slash = text.find_last_of("\\/");
  const std::string folder_text = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  if (pattern.empty()) return api::fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (pattern == "*.*") pattern = "*";

  api::Path folder = api::resolve_path(machine, folder_text.c_str());
  if (folder.full.empty()) return api::fail(folder.error, INVALID_HANDLE_VALUE);
  std::optional<std::vector<FileSystem::Entry>> entries = machine.files().list(folder.full);
  if (!entries) return api::fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

  auto search = std::make_shared<FindObject>();
  const bool root = folder.full.size() <= 3;
  if (!root) {
    const DWORD attributes = machine.files().attributes(folder.full).value_or(FILE_ATTRIBUTE_DIRECTORY);
    for (const char* dots : {".", ".."})
      if (wildcard_match(pattern, dots)) search->entries.push_back(find_data(dots, attributes, 0, FILETIME{}));
  }
  for (const FileSystem::Entry& entry : *entries)
    if (wildcard_match(pattern, entry.name))
      search->entries.push_back(find_data(entry.name, entry.attributes, entry.size, entry.write_time));
  if (search->entries.empty()) return api::fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  *lpFindFileData = search->entries[0];
  search->next = 1;
  api::set_error(ERROR_SUCCESS);
  return machine.handles().add(search, 0);
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto search = machine.handles().get<FindObject>(hFindFile);
  if (!search || !lpFindFileData) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (search->next >= search->entries.size()) return api::fail(ERROR_NO_MORE_FILES, FALSE);
  *lpFindFileData = search->entries[search->next++];
  return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.handles().get<FindObject>(hFindFile)) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  machine.handles().close(hFindFile);
  return TRUE;
}
