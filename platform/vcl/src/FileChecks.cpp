// File and folder checks on the machine's drives.
#include <windows.h>

#include "vcl/SysUtils.h"

bool FileExists(const AnsiString& fileName)
{
    DWORD attributes = GetFileAttributesA(fileName.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const AnsiString& directory)
{
    DWORD attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const AnsiString& directory)
{
    return CreateDirectoryA(directory.c_str(), nullptr) != FALSE;
}

bool ForceDirectories(const AnsiString& directory)
{
    if (directory.empty())
        throw Exception("Unable to create directory");
    AnsiString dir = ExcludeTrailingPathDelimiter(directory);
    // A drive ("C:") or a root has nothing to create.
    if (dir.size() < 3 || DirectoryExists(dir) || ExtractFilePath(dir) == dir)
        return true;
    return ForceDirectories(ExtractFilePath(dir)) && CreateDir(dir);
}
