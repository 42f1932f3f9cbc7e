#include "vcl/SysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 99;
}

// The 32-bit integer a text stands for, or nothing. Hexadecimal takes the full 32-bit pattern
// ("$FFFFFFFF" is -1); decimal must fit a signed 32-bit integer.
std::optional<int> ParseInteger(const AnsiString& s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size())
        return std::nullopt;

    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        int digit = DigitValue(s[i]);
        if (digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<int>(bits);
}

}  // namespace

int StrToInt(const AnsiString& s)
{
    std::optional<int> value = ParseInteger(s);
    if (!value)
        throw EConvertError("'" + s + "' is not a valid integer value");
    return *value;
}

int StrToIntDef(const AnsiString& s, int defaultValue)
{
    return ParseInteger(s).value_or(defaultValue);
}

AnsiString IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

AnsiString vcl_detail::HexOfBits(std::uint64_t bits, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    AnsiString result;
    do {
        result.insert(result.begin(), hex[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    if (static_cast<int>(result.size()) < digits)
        result.insert(0, static_cast<std::size_t>(digits) - result.size(), '0');
    return result;
}

AnsiString Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    AnsiString result;
    if (length > 0) {
        result.resize(static_cast<std::size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}
