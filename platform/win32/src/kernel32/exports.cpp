#include "../exports.h"

namespace winsim {

const ExportTable& kernel32_exports() {
  static const ExportTable table = {
      {"GetLastError", as_export(&GetLastError)},
      {"SetLastError", as_export(&SetLastError)},
      {"FormatMessageA", as_export(&FormatMessageA)},
      {"OutputDebugStringA", as_export(&OutputDebugStringA)},
      {"LocalAlloc", as_export(&LocalAlloc)},
      {"LocalFree", as_export(&LocalFree)},
      {"CloseHandle", as_export(&CloseHandle)},
      {"GetCurrentProcess", as_export(&GetCurrentProcess)},
      {"GetCurrentProcessId", as_export(&GetCurrentProcessId)},
      {"GetCurrentThreadId", as_export(&GetCurrentThreadId)},
      {"Sleep", as_export(&Sleep)},
      {"GetTickCount", as_export(&GetTickCount)},
      {"CreateFileA", as_export(&CreateFileA)},
      {"ReadFile", as_export(&ReadFile)},
      {"WriteFile", as_export(&WriteFile)},
      {"GetFileSize", as_export(&GetFileSize)},
      {"SetFilePointer", as_export(&SetFilePointer)},
      {"DeleteFileA", as_export(&DeleteFileA)},
      {"GetFileAttributesA", as_export(&GetFileAttributesA)},
      {"SetFileAttributesA", as_export(&SetFileAttributesA)},
      {"FindFirstFileA", as_export(&FindFirstFileA)},
      {"FindNextFileA", as_export(&FindNextFileA)},
      {"FindClose", as_export(&FindClose)},
      {"CreateDirectoryA", as_export(&CreateDirectoryA)},
      {"RemoveDirectoryA", as_export(&RemoveDirectoryA)},
      {"GetWindowsDirectoryA", as_export(&GetWindowsDirectoryA)},
      {"GetSystemDirectoryA", as_export(&GetSystemDirectoryA)},
      {"GetSystemWow64DirectoryA", as_export(&GetSystemWow64DirectoryA)},
      {"Wow64DisableWow64FsRedirection", as_export(&Wow64DisableWow64FsRedirection)},
      {"Wow64RevertWow64FsRedirection", as_export(&Wow64RevertWow64FsRedirection)},
      {"GetPrivateProfileStringA", as_export(&GetPrivateProfileStringA)},
      {"GetPrivateProfileSectionA", as_export(&GetPrivateProfileSectionA)},
      {"GetPrivateProfileSectionNamesA", as_export(&GetPrivateProfileSectionNamesA)},
      {"GetPrivateProfileIntA", as_export(&GetPrivateProfileIntA)},
      {"WritePrivateProfileStringA", as_export(&WritePrivateProfileStringA)},
      {"LoadLibraryA", as_export(&LoadLibraryA)},
      {"GetModuleHandleA", as_export(&GetModuleHandleA)},
      {"GetProcAddress", as_export(&GetProcAddress)},
      {"FreeLibrary", as_export(&FreeLibrary)},
      {"GetModuleFileNameA", as_export(&GetModuleFileNameA)},
      {"GetVersionExA", as_export(&GetVersionExA)},
      {"GetNativeSystemInfo", as_export(&GetNativeSystemInfo)},
      {"GetUserDefaultLCID", as_export(&GetUserDefaultLCID)},
      {"GetSystemDefaultLangID", as_export(&GetSystemDefaultLangID)},
  };
  return table;
}

}  // namespace winsim
