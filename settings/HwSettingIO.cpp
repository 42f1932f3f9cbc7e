#include "HwSettingIO.h"

#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include <vcl/Registry.h>
#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "ParamId.h"
#include "ParamIndex.h"

namespace {

const char TunerRegistryRoot[] = "Software\\TAVIKON\\Tuner\\1.00.000";
const char InfoSection[] = "__info";
// Product number of a registry setting whose values are missing or not numbers.
const int MissingRegistryNumber = 925;

AnsiString RegistryPath(const AnsiString& name)
{
    return AnsiString(TunerRegistryRoot) + "\\" + name;
}

// A REG_DWORD as its decimal text, a string as itself, anything else as "".
AnsiString ValueText(TRegistry& reg, const AnsiString& valueName)
{
    switch (reg.GetDataType(valueName)) {
    case rdInteger:
        return IntToStr(reg.ReadInteger(valueName));
    case rdString:
    case rdExpandString:
        return reg.ReadString(valueName);
    default:
        return "";
    }
}

int ReadRegistryNumber(const AnsiString& name, const AnsiString& valueName)
{
    TRegistry reg;
    if (!reg.OpenKey(RegistryPath(name), true)) {
        return 0;
    }
    return StrToIntDef(Trim(ValueText(reg, valueName)), MissingRegistryNumber);
}

// The text without the blanks and control characters at its ends, as Trim
// takes them away.
std::string_view Trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Key and value of a key=value line, both within the line; a line without
// "=" gives an empty key.
KeyValue SplitKeyValue(std::string_view line)
{
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return {Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
}

}  // namespace

const char* GetTunerRegistryRoot()
{
    return TunerRegistryRoot;
}

HwSettingIO::HwSettingIO(const AnsiString& registryName)
    : TavikSettingBase(ReadRegistryNumber(registryName, "Q_HardwareID"),
                       ReadRegistryNumber(registryName, "InstallDriver"), registryName.c_str())
{
    LoadFromRegistry(registryName);
}

HwSettingIO::HwSettingIO(int productNumber, int installDriver) : TavikSettingBase(productNumber, installDriver) {}

HwSettingIO::HwSettingIO(TCustomIniFile* ini, const AnsiString& section)
    : TavikSettingBase(ini->ReadInteger(section, "Q_HardwareID", 0), 0, section.c_str())
{
    LoadFromIniSection(ini, section);
}

HwSettingIO::HwSettingIO(TCustomIniFile* ini, int productNumber, int installDriver)
    : TavikSettingBase(productNumber, installDriver, GetModelName(productNumber))
{
    LoadFromProductIni(ini, productNumber);
}

HwSettingIO::HwSettingIO(TStringList* lines, const AnsiString& section)
    : HwSettingIO(ValuesBySlot(lines, FindSection(lines, section)), section)
{
}

HwSettingIO::HwSettingIO(TStringList* lines, int headerLine)
    : HwSettingIO(ValuesBySlot(lines, SectionBody(lines, headerLine + 1)), SectionName(lines->Strings(headerLine)))
{
}

HwSettingIO::HwSettingIO(const SlotValues& values, const AnsiString& name)
    : TavikSettingBase(NumberOf(values, ParamId::Q_HardwareID), NumberOf(values, ParamId::InstallDriver),
                       name.c_str())
{
    Apply(values);
}

HwSettingIO::HwSettingIO(const ITavikSetting* source) : TavikSettingBase(source) {}

HwSettingIO::~HwSettingIO() = default;

void HwSettingIO::LoadFromRegistry(const AnsiString& name)
{
    TRegistry reg;
    if (!reg.OpenKey(RegistryPath(name), true)) {
        return;
    }
    TStringList valueNames;
    reg.GetValueNames(&valueNames);
    std::map<AnsiString, AnsiString> values;
    for (int i = 0; i < valueNames.Count(); ++i) {
        values.emplace(valueNames.Strings(i), ValueText(reg, valueNames.Strings(i)));
    }
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        auto found = values.find(entry->key);
        if (found != values.end()) {
            SetString(entry->ParamID, found->second.c_str());
        }
    }
}

void HwSettingIO::LoadFromIniSection(TCustomIniFile* ini, const AnsiString& section)
{
    TStringList keys;
    keys.CaseSensitive = true;
    ini->ReadSection(section, &keys);
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        if (keys.IndexOf(entry->key) >= 0) {
            SetString(entry->ParamID, ini->ReadString(section, entry->key, GetString(entry->ParamID)).c_str());
        }
    }
}

void HwSettingIO::LoadFromProductIni(TCustomIniFile* ini, int productNumber)
{
    const AnsiString model = GetModelName(productNumber);
    const AnsiString names[] = {"__Info", "InstallData", model, model + "_Drv", model + "_TestProgram"};
    // The key lists are read once; a key is found as ValueExists finds it,
    // without regard to letter case.
    TStringList keys[std::size(names)];
    for (size_t s = 0; s < std::size(names); ++s) {
        ini->ReadSection(names[s], &keys[s]);
    }
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        for (size_t s = 0; s < std::size(names); ++s) {
            if (keys[s].IndexOf(entry->key) >= 0) {
                SetString(entry->ParamID, ini->ReadString(names[s], entry->key, GetString(entry->ParamID)).c_str());
                break;
            }
        }
    }
}

void HwSettingIO::LoadFromLines(TStringList* lines, const AnsiString& section)
{
    TStringList sectionLines;
    GetSectionLines(lines, section, &sectionLines);
    ApplyLines(&sectionLines);
}

void HwSettingIO::SaveToIniSection(TCustomIniFile* ini, const AnsiString& section) const
{
    if (section.empty()) {
        return;
    }
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        ini->WriteString(section, entry->key, GetString(entry->ParamID));
    }
}

void HwSettingIO::SaveInfoSection(TCustomIniFile* ini) const
{
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        if (entry->kind == ParamKindInfo) {
            ini->WriteString(InfoSection, entry->key, GetString(entry->ParamID));
        }
    }
}

void HwSettingIO::AppendText(std::string& text) const
{
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        text += entry->key;
        text += '=';
        text += GetString(entry->ParamID);
        text += "\r\n";
    }
}

void HwSettingIO::SaveToLines(TStringList* lines) const
{
    std::string text;
    AppendText(text);
    AddTextLines(lines, text);
}

void HwSettingIO::SaveToRegistry(const char* name)
{
    TRegistry reg;
    if (!reg.OpenKey(RegistryPath(name != nullptr ? name : ""), true)) {
        return;
    }
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        reg.WriteString(entry->key, GetString(entry->ParamID));
    }
}

bool HwSettingIO::IsSectionHeader(const AnsiString& line)
{
    const std::string_view trimmed = Trimmed(line);
    return !trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos;
}

void HwSettingIO::AddTextLines(TStringList* lines, std::string_view text)
{
    for (size_t end = text.find("\r\n"); end != std::string_view::npos; end = text.find("\r\n")) {
        lines->Add(AnsiString(text.substr(0, end)));
        text.remove_prefix(end + 2);
    }
}

AnsiString HwSettingIO::SectionName(const AnsiString& headerLine)
{
    const std::string_view header = Trimmed(headerLine);
    size_t close = header.find(']');
    for (size_t next = close; next != std::string_view::npos; next = header.find(']', next + 1)) {
        close = next;
        const std::string_view rest = Trimmed(header.substr(next + 1));
        if (rest.empty() || rest.front() == ';') {
            break;
        }
    }
    return AnsiString(header.substr(1, close - 1));
}

HwSettingIO::LineRange HwSettingIO::SectionBody(TStringList* lines, int first)
{
    int end = first;
    while (end < lines->Count() && !IsSectionHeader(lines->Strings(end))) {
        ++end;
    }
    return {first, end};
}

HwSettingIO::LineRange HwSettingIO::FindSection(TStringList* lines, const AnsiString& name)
{
    for (int i = 0; i < lines->Count(); ++i) {
        if (IsSectionHeader(lines->Strings(i)) && SectionName(lines->Strings(i)) == name) {
            return SectionBody(lines, i + 1);
        }
    }
    return {lines->Count(), lines->Count()};
}

void HwSettingIO::GetSectionLines(TStringList* lines, const AnsiString& name, TStringList* out)
{
    out->Clear();
    const LineRange section = FindSection(lines, name);
    for (int i = section.first; i < section.end; ++i) {
        out->Add(lines->Strings(i));
    }
}

void HwSettingIO::ApplyLines(TStringList* lines)
{
    Apply(ValuesBySlot(lines, {0, lines->Count()}));
}

HwSettingIO::SlotValues HwSettingIO::ValuesBySlot(TStringList* lines, LineRange range)
{
    SlotValues values(ParamIndex::Rows().size());
    for (int i = range.first; i < range.end; ++i) {
        const KeyValue pair = SplitKeyValue(lines->Strings(i));
        const int slot = ParamIndex::SlotOfKey(pair.key);
        if (slot >= 0 && !values[static_cast<size_t>(slot)]) {
            values[static_cast<size_t>(slot)] = pair.value;
        }
    }
    return values;
}

int HwSettingIO::NumberOf(const SlotValues& values, int32_t id)
{
    const std::optional<std::string_view>& value = values[static_cast<size_t>(ParamIndex::SlotOfId(id))];
    return value ? StrToIntDef(AnsiString(*value), 0) : 0;
}

void HwSettingIO::Apply(const SlotValues& values)
{
    const std::vector<const ParamKeyEntry*>& rows = ParamIndex::Rows();
    for (size_t slot = 0; slot < values.size(); ++slot) {
        if (values[slot]) {
            SetString(rows[slot]->ParamID, std::string(*values[slot]).c_str());
        }
    }
}

int HwSettingIO::ReadSectionNumber(TStringList* lines, const AnsiString& section, const AnsiString& key)
{
    return NumberInSection(lines, FindSection(lines, section), key);
}

int HwSettingIO::NumberInSection(TStringList* lines, LineRange range, std::string_view key)
{
    for (int i = range.first; i < range.end; ++i) {
        const KeyValue pair = SplitKeyValue(lines->Strings(i));
        if (pair.key == key) {
            return StrToIntDef(AnsiString(pair.value), 0);
        }
    }
    return 0;
}
