#include "Dir.h"

#include <utility>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

Dir::Dir(std::string searchPath, BYTE attributeMask)
    : searchPath_(std::move(searchPath)), attributeMask_(attributeMask)
{
    Scan(searchPath_);
}

void Dir::Scan(const std::string& pathWithMask)
{
    const std::string folder = ExtractFilePath(pathWithMask);  // drive and folder, with the last '\'
    const std::string mask = ExtractFileName(pathWithMask);
    WIN32_FIND_DATAA found;

    // Subfolders first, to be scanned after this folder's own files. Names
    // that begin with '.' (".", ".." and the like) are passed over.
    std::vector<std::string> subfolderPaths;
    HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.')
                subfolderPaths.push_back(folder + found.cFileName + "\\" + mask);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }

    find = FindFirstFileA(pathWithMask.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const DWORD attributes = found.dwFileAttributes;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.' &&
                (attributes & attributeMask_) != 0)
                results_.push_back(folder + found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }

    for (const std::string& subfolderPath : subfolderPaths)
        Scan(subfolderPath);
}

void Dir::CopyToStringList(TStringList* list) const
{
    for (const std::string& path : results_)
        list->Add(path);
}
