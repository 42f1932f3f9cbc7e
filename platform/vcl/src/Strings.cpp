#include "vcl/SysUtils.h"

namespace {

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

AnsiString TrimLeft(const AnsiString& s)
{
    std::size_t first = 0;
    while (first < s.size() && IsBlankOrControl(s[first]))
        ++first;
    return s.substr(first);
}

AnsiString TrimRight(const AnsiString& s)
{
    std::size_t end = s.size();
    while (end > 0 && IsBlankOrControl(s[end - 1]))
        --end;
    return s.substr(0, end);
}

AnsiString Trim(const AnsiString& s)
{
    return TrimLeft(TrimRight(s));
}

AnsiString UpperCase(const AnsiString& s)
{
    AnsiString result = s;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

AnsiString LowerCase(const AnsiString& s)
{
    AnsiString result = s;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

int Pos(const AnsiString& substr, const AnsiString& s)
{
    if (substr.empty())
        return 0;
    std::size_t at = s.find(substr);
    return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}
