#include "vcl/Classes.h"

#include <utility>

int TStringList::Count() const
{
    return static_cast<int>(lines_.size());
}

void TStringList::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw EStringListError(Format("List index out of bounds (%d)", index));
}

bool TStringList::Same(const AnsiString& a, const AnsiString& b) const
{
    return CaseSensitive ? a == b : UpperCase(a) == UpperCase(b);
}

const AnsiString& TStringList::Strings(int index) const
{
    CheckIndex(index, Count());
    return lines_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const AnsiString& s)
{
    CheckIndex(index, Count());
    lines_[static_cast<std::size_t>(index)] = s;
}

int TStringList::Add(AnsiString s)
{
    lines_.push_back(std::move(s));
    return Count() - 1;
}

void TStringList::Insert(int index, const AnsiString& s)
{
    CheckIndex(index, Count() + 1);
    lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count());
    lines_.erase(lines_.begin() + index);
}

void TStringList::Clear()
{
    lines_.clear();
}

int TStringList::IndexOf(const AnsiString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (Same(lines_[static_cast<std::size_t>(i)], s))
            return i;
    return -1;
}

AnsiString TStringList::Names(int index) const
{
    const AnsiString& line = Strings(index);
    std::size_t equals = line.find('=');
    return equals == AnsiString::npos ? AnsiString() : line.substr(0, equals);
}

int TStringList::IndexOfName(const AnsiString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const AnsiString& line = lines_[static_cast<std::size_t>(i)];
        std::size_t equals = line.find('=');
        if (equals != AnsiString::npos && Same(line.substr(0, equals), name))
            return i;
    }
    return -1;
}

AnsiString TStringList::Values(const AnsiString& name) const
{
    int index = IndexOfName(name);
    if (index < 0)
        return "";
    return lines_[static_cast<std::size_t>(index)].substr(name.size() + 1);
}

void TStringList::SetValue(const AnsiString& name, const AnsiString& value)
{
    int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    if (index < 0)
        index = Add("");
    Put(index, name + "=" + value);
}

AnsiString TStringList::Text() const
{
    std::size_t size = 0;
    for (const AnsiString& line : lines_)
        size += line.size() + 2;
    AnsiString text;
    text.reserve(size);
    for (const AnsiString& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(const AnsiString& text)
{
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines_.emplace_back(text, start, end - start);
        if (end == text.size())
            break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}
