#include "../exports.h"

namespace winsim {

const ExportTable& kernel32_exports() {
  static const ExportTable table = {
      {"GetLastError", as_export(&GetLastError)},
      {"SetLastError", as_export(&SetLastError)},
      {"OutputDebugStringA", as_export(&OutputDebugStringA)},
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
      {"CreateDirectoryA", as_export(&CreateDirectoryA)},
      {"RemoveDirectoryA", as_export(&RemoveDirectoryA)},
  };
  return table;
}

}  // namespace winsim
