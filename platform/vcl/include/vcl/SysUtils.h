// String, number and file-name helpers with the class library's rules, and its base exception.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

// The class library's 8-bit string. Positions are 1-based only where a function says so (Pos).
using AnsiString = std::string;

// Base of every exception the class library raises; Message holds the text shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message);
    ~Exception() override;
    const char* what() const noexcept override;

    AnsiString Message;
};

// A text that is not a number of the asked kind.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Trimming removes blanks and control characters (every character up to and including ' ').
AnsiString Trim(const AnsiString& s);
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);

// Letter case of 'a'..'z' and 'A'..'Z' only; other bytes stay.
AnsiString UpperCase(const AnsiString& s);
AnsiString LowerCase(const AnsiString& s);

// 1-based position of the first substr in s; 0 when absent or when substr is empty.
int Pos(const AnsiString& substr, const AnsiString& s);

// Leading blanks, a sign, then decimal digits, or hexadecimal digits after "$", "0x" or "x".
// StrToInt raises EConvertError where StrToIntDef gives the default.
int StrToInt(const AnsiString& s);
int StrToIntDef(const AnsiString& s, int defaultValue);

AnsiString IntToStr(std::int64_t value);

namespace vcl_detail {
AnsiString HexOfBits(std::uint64_t bits, int digits);
}
// Upper-case hexadecimal of the value's bit pattern (a negative int gives 8 digits, a negative
// 64-bit value 16), padded with zeros to at least `digits` characters.
template <std::integral T>
AnsiString IntToHex(T value, int digits)
{
    return vcl_detail::HexOfBits(static_cast<std::make_unsigned_t<T>>(value), digits);
}

// printf-style formatting into a new string.
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// File names split at the last '\' or ':' (the drive colon counts as a delimiter).
AnsiString ExtractFilePath(const AnsiString& fileName);      // up to and including the delimiter
AnsiString ExtractFileName(const AnsiString& fileName);      // after the delimiter
AnsiString ExtractFileExt(const AnsiString& fileName);       // from the last '.', "" when none
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);
AnsiString ExtractFileDrive(const AnsiString& fileName);     // "C:" or "\\server\share", else ""
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);
AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path);
// destName relative to the folder of baseName ("..\" steps up); destName itself on another drive.
AnsiString ExtractRelativePath(const AnsiString& baseName, const AnsiString& destName);

// The system's text for a Win32 error code, without the closing period and line end.
AnsiString SysErrorMessage(unsigned errorCode);

// Files and folders on the machine's drives.
bool FileExists(const AnsiString& fileName);        // an existing file, not a folder
bool DirectoryExists(const AnsiString& directory);  // an existing folder
bool CreateDir(const AnsiString& directory);        // one folder; its parent must exist
// Creates every missing folder of the path; false when one cannot be made. Raises on an empty path.
bool ForceDirectories(const AnsiString& directory);
