#include "HwSettingIO.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <vcl/Registry.h>
#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "ParamKeyTable.h"

namespace {

const char TunerRegistryRoot[] = "Software\\TAVIKON\\Tuner\\1.00.000";
const char InfoSection[] = "__info";
// Product number of a registry setting whose values are missing or not numbers.
const int MissingRegistryNumber = 925;

// The rows of the key table in ascending ParamID order.
const std::vector<const ParamKeyEntry*>& EntriesById()
{
    static const std::vector<const ParamKeyEntry*> entries = [] {
        std::vector<const ParamKeyEntry*> sorted;
        for (const ParamKeyEntry& entry : ParamKeyTable) {
            sorted.push_back(&entry);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const ParamKeyEntry* a, const ParamKeyEntry* b) { return a->ParamID < b->ParamID; });
        return sorted;
    }();
    return entries;
}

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

struct KeyValue {
    AnsiString key;
    AnsiString value;
};

// Key and value of a key=value line; a line without "=" gives an empty key.
KeyValue SplitKeyValue(const AnsiString& line)
{
    const size_t equals = line.find('=');
    if (equals == AnsiString::npos) {
        return {"", ""};
    }
    return {Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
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
    : TavikSettingBase(ReadSectionNumber(lines, section, "Q_HardwareID"),
                       ReadSectionNumber(lines, section, "InstallDriver"), section.c_str())
{
    LoadFromLines(lines, section);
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
    for (const ParamKeyEntry* entry : EntriesById()) {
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
    for (const ParamKeyEntry* entry : EntriesById()) {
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
    for (const ParamKeyEntry* entry : EntriesById()) {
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
    for (const ParamKeyEntry* entry : EntriesById()) {
        ini->WriteString(section, entry->key, GetString(entry->ParamID));
    }
}

void HwSettingIO::SaveInfoSection(TCustomIniFile* ini) const
{
    for (const ParamKeyEntry* entry : EntriesById()) {
        if (entry->kind == ParamKindInfo) {
            ini->WriteString(InfoSection, entry->key, GetString(entry->ParamID));
        }
    }
}

void HwSettingIO::SaveToLines(TStringList* lines) const
{
    for (const ParamKeyEntry* entry : EntriesById()) {
        lines->Add(AnsiString(entry->key) + "=" + GetString(entry->ParamID));
    }
}

void HwSettingIO::SaveToRegistry(const char* name)
{
    TRegistry reg;
    if (!reg.OpenKey(RegistryPath(name != nullptr ? name : ""), true)) {
        return;
    }
    for (const ParamKeyEntry* entry : EntriesById()) {
        reg.WriteString(entry->key, GetString(entry->ParamID));
    }
}

bool HwSettingIO::IsSectionHeader(const AnsiString& line)
{
    const AnsiString trimmed = Trim(line);
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

void HwSettingIO::GetSectionLines(TStringList* lines, const AnsiString& name, TStringList* out)
{
    out->Clear();
    const AnsiString header = "[" + name + "]";
    bool inSection = false;
    for (int i = 0; i < lines->Count(); ++i) {
        const AnsiString& line = lines->Strings(i);
        if (!inSection) {
            inSection = Trim(line) == header;
        } else if (IsSectionHeader(line)) {
            return;
        } else {
            out->Add(line);
        }
    }
}

void HwSettingIO::ApplyLines(TStringList* lines)
{
    std::map<AnsiString, AnsiString> values;
    for (int i = 0; i < lines->Count(); ++i) {
        KeyValue pair = SplitKeyValue(lines->Strings(i));
        values.emplace(std::move(pair.key), std::move(pair.value));
    }
    for (const ParamKeyEntry* entry : EntriesById()) {
        auto found = values.find(entry->key);
        if (found != values.end()) {
            SetString(entry->ParamID, found->second.c_str());
        }
    }
}

int HwSettingIO::ReadSectionNumber(TStringList* lines, const AnsiString& section, const AnsiString& key)
{
    TStringList sectionLines;
    GetSectionLines(lines, section, &sectionLines);
    for (int i = 0; i < sectionLines.Count(); ++i) {
        const KeyValue pair = SplitKeyValue(sectionLines.Strings(i));
        if (pair.key == key) {
            return StrToIntDef(pair.value, 0);
        }
    }
    return 0;
}
