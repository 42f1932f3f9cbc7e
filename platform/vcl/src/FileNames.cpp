#include "vcl/SysUtils.h"

#include <vector>

namespace {

// 1-based position of the last character of s that is one of `delimiters`, 0 when none.
std::size_t LastDelimiter(const char* delimiters, const AnsiString& s)
{
    std::size_t at = s.find_last_of(delimiters);
    return at == AnsiString::npos ? 0 : at + 1;
}

bool SameFileName(const AnsiString& a, const AnsiString& b)
{
    return UpperCase(a) == UpperCase(b);
}

// The folder names of a path, without the drive and without empty pieces.
std::vector<AnsiString> FolderNames(const AnsiString& path)
{
    std::vector<AnsiString> names;
    AnsiString rest = path.substr(ExtractFileDrive(path).size());
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == AnsiString::npos)
            end = rest.size();
        if (end > start)
            names.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

AnsiString ExtractFilePath(const AnsiString& fileName)
{
    return fileName.substr(0, LastDelimiter("\\:", fileName));
}

AnsiString ExtractFileName(const AnsiString& fileName)
{
    return fileName.substr(LastDelimiter("\\:", fileName));
}

AnsiString ExtractFileExt(const AnsiString& fileName)
{
    std::size_t at = LastDelimiter(".\\:", fileName);
    if (at == 0 || fileName[at - 1] != '.')
        return "";
    return fileName.substr(at - 1);
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension)
{
    std::size_t at = LastDelimiter(".\\:", fileName);
    if (at == 0 || fileName[at - 1] != '.')
        return fileName + extension;
    return fileName.substr(0, at - 1) + extension;
}

AnsiString ExtractFileDrive(const AnsiString& fileName)
{
    if (fileName.size() >= 2 && fileName[1] == ':')
        return fileName.substr(0, 2);
    if (fileName.size() >= 2 && fileName[0] == '\\' && fileName[1] == '\\') {
        // \\server\share: up to the separator after the share name.
        std::size_t server = fileName.find('\\', 2);
        if (server == AnsiString::npos)
            return "";
        std::size_t share = fileName.find('\\', server + 1);
        return fileName.substr(0, share);
    }
    return "";
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path)
{
    if (!path.empty() && path.back() == '\\')
        return path;
    return path + '\\';
}

AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path)
{
    if (!path.empty() && path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}

AnsiString ExtractRelativePath(const AnsiString& baseName, const AnsiString& destName)
{
    AnsiString basePath = ExtractFilePath(baseName);
    AnsiString destPath = ExtractFilePath(destName);
    if (!SameFileName(ExtractFileDrive(basePath), ExtractFileDrive(destPath)))
        return destName;

    std::vector<AnsiString> base = FolderNames(basePath);
    std::vector<AnsiString> dest = FolderNames(destPath);
    std::size_t common = 0;
    while (common < base.size() && common < dest.size() && SameFileName(base[common], dest[common]))
        ++common;

    AnsiString result;
    for (std::size_t i = common; i < base.size(); ++i)
        result += "..\\";
    for (std::size_t i = common; i < dest.size(); ++i)
        result += dest[i] + '\\';
    return result + ExtractFileName(destName);
}
