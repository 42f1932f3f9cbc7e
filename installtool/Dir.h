#pragma once
// Recursive file finder: lists every file that matches the mask (the last
// part of the search path) in the folder and in all its subfolders, depth
// first, a folder's own files before those of its subfolders.

#include <deque>
#include <string>

#include <windows.h>

class TStringList;

class Dir {
public:
    // Scans at once; attributeMask holds the FILE_ATTRIBUTE_ bits of which a
    // listed file must carry at least one (0x27: read-only, hidden, system, archive).
    Dir(std::string searchPath, BYTE attributeMask);

    // Appends the scanned folder's matches, then scans its subfolders.
    void Scan(const std::string& pathWithMask);
    // Appends every full path found, in order.
    void CopyToStringList(TStringList* list) const;

private:
    std::string searchPath_;
    BYTE attributeMask_;
    std::deque<std::string> results_;
};
