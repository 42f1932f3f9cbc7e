#include "vcl/IniFiles.h"

TCustomIniFile::TCustomIniFile(const AnsiString& fileName) : fileName_(fileName) {}

TCustomIniFile::~TCustomIniFile() = default;

const AnsiString& TCustomIniFile::FileName() const
{
    return fileName_;
}

int TCustomIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, int defaultValue)
{
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}

void TCustomIniFile::ReadSectionValues(const AnsiString& section, TStringList* lines)
{
    TStringList keys;
    ReadSection(section, &keys);
    lines->Clear();
    for (int i = 0; i < keys.Count(); ++i)
        lines->Add(keys.Strings(i) + "=" + ReadString(section, keys.Strings(i), ""));
}

bool TCustomIniFile::SectionExists(const AnsiString& section)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const AnsiString& section, const AnsiString& ident)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.IndexOf(ident) > -1;
}
