#include "SystemLibraries.h"

#include <string>

#include "Ostools.h"

namespace {

// 64-bit Windows keeps the 32-bit libraries in SysWOW64. Every version 5.2
// counts as 64-bit, 32-bit Server 2003 too, which has no SysWOW64 folder.
std::string Wow64Folder(int osCode)
{
#ifdef _WIN64
    // A 64-bit build runs natively and takes the system folder's own libraries.
    (void)osCode;
    return {};
#else
    if (osCode != OsWinXP64 && osCode != OsVista64)
        return {};
    char windowsDirectory[1024];
    if (GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory)) == 0)
        return {};
    const std::string folder = std::string(windowsDirectory) + "\\SysWOW64";
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {};
    return folder;
#endif
}

}  // namespace

HMODULE LoadSystemLibrary(const char* fileName, int osCode)
{
    std::string folder = Wow64Folder(osCode);
    if (folder.empty()) {
        char systemDirectory[MAX_PATH];
        const UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
        if (length == 0 || length >= sizeof(systemDirectory))
            return nullptr;
        folder = systemDirectory;
    }
    return LoadLibraryA((folder + "\\" + fileName).c_str());
}
