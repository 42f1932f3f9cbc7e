#include "GuidText.h"

#include <cstdio>

#include <windows.h>

namespace {

constexpr size_t GuidTextLength = 38;

bool IsGuidCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '{' || c == '}' || c == '-';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The number written by `digits` hexadecimal digits at `text`.
unsigned long HexNumber(const char* text, int digits)
{
    unsigned long value = 0;
    for (int i = 0; i < digits; ++i) {
        value = value * 16 + static_cast<unsigned long>(HexValue(text[i]));
    }
    return value;
}

// Braces first and last, hyphens at 9, 14, 19 and 24, hexadecimal digits elsewhere.
bool HasGuidShape(const AnsiString& t)
{
    if (t.size() != GuidTextLength || t.front() != '{' || t.back() != '}') {
        return false;
    }
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        const bool hyphenPlace = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphenPlace ? t[i] != '-' : !IsHexDigit(t[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseGuidText(const AnsiString& text, GUID* guid)
{
    AnsiString kept;
    for (char c : UpperCase(Trim(text))) {
        if (IsGuidCharacter(c)) {
            kept += c;
        }
    }
    if (!HasGuidShape(kept)) {
        return false;
    }
    const char* t = kept.c_str();
    guid->Data1 = static_cast<DWORD>(HexNumber(t + 1, 8));
    guid->Data2 = static_cast<WORD>(HexNumber(t + 10, 4));
    guid->Data3 = static_cast<WORD>(HexNumber(t + 15, 4));
    guid->Data4[0] = static_cast<BYTE>(HexNumber(t + 20, 2));
    guid->Data4[1] = static_cast<BYTE>(HexNumber(t + 22, 2));
    for (int i = 0; i < 6; ++i) {
        guid->Data4[2 + i] = static_cast<BYTE>(HexNumber(t + 25 + 2 * i, 2));
    }
    return true;
}

AnsiString GuidToText(const GUID& guid)
{
    char text[GuidTextLength + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

AnsiString TextAfterBar(const AnsiString& text)
{
    const size_t bar = text.find('|');
    return bar == AnsiString::npos ? AnsiString() : text.substr(bar + 1);
}

AnsiString TextBeforeBar(const AnsiString& text)
{
    const size_t bar = text.find('|');
    return bar == AnsiString::npos ? AnsiString() : text.substr(0, bar);
}

bool ParseStoredClsid(const AnsiString& text, GUID* guid)
{
    const size_t brace = text.find('{');
    return brace != AnsiString::npos && ParseGuidText(text.substr(brace), guid);
}
