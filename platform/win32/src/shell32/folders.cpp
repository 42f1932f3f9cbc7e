// Special folders by CSIDL.
#include "../api.h"

#include <shfolder.h>

using namespace winsim;

namespace {

std::optional<std::string> folder_for(const StandardFolders& folders, int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA: return folders.appdata;
    case CSIDL_LOCAL_APPDATA: return folders.local_appdata;
    case CSIDL_COMMON_APPDATA: return folders.common_appdata;
    case CSIDL_WINDOWS: return folders.windows;
    case CSIDL_SYSTEM: return folders.system;
    case CSIDL_PROGRAM_FILES: return folders.program_files;
    default: return std::nullopt;
  }
}

}  // namespace

// S_FALSE when the folder does not exist (the ANSI call's code for that); CSIDL_FLAG_CREATE makes it.
extern "C" HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD dwFlags, LPSTR pszPath) {
  if (!pszPath || dwFlags > SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  Machine& machine = api::machine();
  auto guard = machine.lock();
  std::optional<std::string> folder = folder_for(machine.folders(), csidl & ~CSIDL_FLAG_MASK);
  if (!folder || (csidl & CSIDL_FLAG_MASK & ~CSIDL_FLAG_CREATE)) return E_INVALIDARG;
  if (folder->size() >= MAX_PATH) return E_FAIL;
  const bool exists = machine.files().exists(*folder);
  if (!exists && (csidl & CSIDL_FLAG_CREATE)) machine.files().make_folders(*folder);
  folder->copy(pszPath, folder->size());
  pszPath[folder->size()] = '\0';
  if (!exists && !(csidl & CSIDL_FLAG_CREATE)) return S_FALSE;
  return S_OK;
}
