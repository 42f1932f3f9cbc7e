#pragma once
// Checks for names from settings files and INF files before they become part
// of a path.

#include <vcl/SysUtils.h>

// A non-empty file name without folder separators, drive colon or a "." or
// ".." name.
bool IsPlainFileName(const AnsiString& name);
// A folder path below some base folder: no drive, no leading separator and
// no ".." part. The empty path (the base folder itself) passes.
bool IsPathInsideFolder(const AnsiString& relativePath);
// A file below some base folder: a path inside it whose last part is a plain
// file name.
bool IsFileInsideFolder(const AnsiString& relativePath);
// A folder given relative to some base folder, which may climb out of it with
// "..": no drive, share or leading separator.
bool IsRelativeFolder(const AnsiString& relativePath);
