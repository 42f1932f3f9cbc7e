// TIniFile over the profile API.
#include <windows.h>

#include <vector>

#include "vcl/IniFiles.h"

namespace {

// Calls a profile read with a growing buffer until the result fits, so no value or list is cut.
// A result of size - margin means the buffer was too small (margin 1 for a value, 2 for a list).
template <typename Read>
std::vector<char> ReadWhole(Read read, DWORD truncationMargin)
{
    std::vector<char> buffer(2048);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD length = read(buffer.data(), size);
        if (length + truncationMargin < size) {
            buffer.resize(length);
            return buffer;
        }
        buffer.assign(buffer.size() * 2, '\0');
    }
}

// A list result: zero-terminated names followed by one more zero.
void AddNames(const std::vector<char>& list, TStringList* names)
{
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = start;
        while (end < list.size() && list[end] != '\0')
            ++end;
        if (end > start)
            names->Add(AnsiString(list.data() + start, end - start));
        start = end + 1;
    }
}

}  // namespace

TIniFile::TIniFile(const AnsiString& fileName) : TCustomIniFile(fileName) {}

TIniFile::~TIniFile() = default;

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue)
{
    std::vector<char> value = ReadWhole(
        [&](char* buffer, DWORD size) {
            return GetPrivateProfileStringA(section.c_str(), ident.c_str(), defaultValue.c_str(), buffer, size,
                                            FileName().c_str());
        },
        1);
    return AnsiString(value.begin(), value.end());
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value)
{
    if (!WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), FileName().c_str()))
        throw EIniFileException("Unable to write to " + FileName());
}

void TIniFile::ReadSection(const AnsiString& section, TStringList* keys)
{
    std::vector<char> list = ReadWhole(
        [&](char* buffer, DWORD size) {
            return GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, size, FileName().c_str());
        },
        2);
    keys->Clear();
    AddNames(list, keys);
}

void TIniFile::ReadSections(TStringList* sections)
{
    std::vector<char> list = ReadWhole(
        [&](char* buffer, DWORD size) {
            return GetPrivateProfileStringA(nullptr, nullptr, "", buffer, size, FileName().c_str());
        },
        2);
    sections->Clear();
    AddNames(list, sections);
}

void TIniFile::EraseSection(const AnsiString& section)
{
    if (!WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, FileName().c_str()))
        throw EIniFileException("Unable to write to " + FileName());
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident)
{
    WritePrivateProfileStringA(section.c_str(), ident.c_str(), nullptr, FileName().c_str());
}
