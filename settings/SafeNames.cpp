#include "SafeNames.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// "..", and names Windows shortens to it ("...", ".. ").
bool IsParentName(const AnsiString& part)
{
    const AnsiString trimmed = Trim(part);
    return trimmed.size() >= 2 && trimmed.find_first_not_of('.') == AnsiString::npos;
}

}  // namespace

bool IsPlainFileName(const AnsiString& name)
{
    if (Trim(name).empty() || Trim(name) == "." || IsParentName(name)) {
        return false;
    }
    return name.find_first_of("\\/:") == AnsiString::npos;
}

bool IsRelativeFolder(const AnsiString& relativePath)
{
    const bool rooted = !relativePath.empty() && IsSeparator(relativePath.front());
    return !rooted && relativePath.find(':') == AnsiString::npos;
}

bool IsPathInsideFolder(const AnsiString& relativePath)
{
    if (!IsRelativeFolder(relativePath)) {
        return false;
    }
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) {
            ++end;
        }
        if (IsParentName(relativePath.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsFileInsideFolder(const AnsiString& relativePath)
{
    const size_t separator = relativePath.find_last_of("\\/");
    const size_t nameStart = separator == AnsiString::npos ? 0 : separator + 1;
    return IsPathInsideFolder(relativePath) && IsPlainFileName(relativePath.substr(nameStart));
}
