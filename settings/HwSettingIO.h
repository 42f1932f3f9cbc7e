#pragma once
// The settings of one product bound to the places where settings live: a
// registry key below HKEY_CURRENT_USER, a section of an INI file, the
// sections of a per-product settings INI file, or a section of INI text held
// as lines in memory. Each constructor loads from one store; the Save
// operations write a setting back.
//
// Section rules of the text stores: a header is a line that, trimmed,
// starts with "[" and holds a "]" (a comment may follow it); a section runs
// from its header to the next header. A key=value line splits at its first "=", key and value
// trimmed; keys compare exactly. Written keys come in ascending ParamID order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/IniFiles.h>

#include "TavikSettingBase.h"

// Registry root of the settings kept by name, below HKEY_CURRENT_USER.
const char* GetTunerRegistryRoot();

class HwSettingIO : public TavikSettingBase {
public:
    // From the key GetTunerRegistryRoot() + "\" + name (created when
    // missing); product number and InstallDriver from its values of the
    // same names: 925 when missing or not a number, 0 when the key cannot
    // be opened.
    explicit HwSettingIO(const AnsiString& registryName);
    // Defaults only; no name.
    HwSettingIO(int productNumber, int installDriver);
    // From one section of an INI file; the section name is the setting's name.
    HwSettingIO(TCustomIniFile* ini, const AnsiString& section);
    // From a per-product settings INI; named after the product's model.
    HwSettingIO(TCustomIniFile* ini, int productNumber, int installDriver);
    // From one section of INI text lines; the section name is the setting's name.
    HwSettingIO(TStringList* lines, const AnsiString& section);
    // From the section whose header is the line at that index (sections of
    // the same name stay apart); the header's name is the setting's name.
    HwSettingIO(TStringList* lines, int headerLine);
    // A copy of every value, the name and the bound control.
    explicit HwSettingIO(const ITavikSetting* source);
    ~HwSettingIO() override;

    void LoadFromRegistry(const AnsiString& name);
    // Keys listed in the section with exactly the setting's letter case.
    void LoadFromIniSection(TCustomIniFile* ini, const AnsiString& section);
    // Each key from the first of "__Info", "InstallData", M, M + "_Drv" and
    // M + "_TestProgram" (M: the model name) that holds it.
    void LoadFromProductIni(TCustomIniFile* ini, int productNumber);
    void LoadFromLines(TStringList* lines, const AnsiString& section);

    // Every setting; an empty section name writes nothing.
    void SaveToIniSection(TCustomIniFile* ini, const AnsiString& section) const;
    // The setup-program keys (kind ParamKindInfo) into section "__info".
    void SaveInfoSection(TCustomIniFile* ini) const;
    // Appends key=value for every setting, without a header line.
    void SaveToLines(TStringList* lines) const;
    // The same lines as text, each ended by CR LF.
    void AppendText(std::string& text) const;
    void SaveToRegistry(const char* name) override;

    // True for a line that, trimmed, starts with "[" and holds a "]"; a
    // comment may follow the "]".
    static bool IsSectionHeader(const AnsiString& line);
    // Adds each CR LF-ended line of the text to the list.
    static void AddTextLines(TStringList* lines, std::string_view text);
    // The name between the "[" and the first "]" that only blanks or a ";"
    // comment follow; without such a "]", up to the last one.
    static AnsiString SectionName(const AnsiString& headerLine);
    // The lines between the header "[" + name + "]" and the next header.
    static void GetSectionLines(TStringList* lines, const AnsiString& name, TStringList* out);
    // Sets every setting whose key one of the lines names; the first line
    // of a key wins.
    void ApplyLines(TStringList* lines);
    // The decimal value of the first line of the key in the section; 0 when
    // the key or the section is missing or the value is not a number.
    static int ReadSectionNumber(TStringList* lines, const AnsiString& section, const AnsiString& key);

private:
    // Lines [first, end) of a list.
    struct LineRange {
        int first;
        int end;
    };
    // The value of each table key in some lines, by slot of ParamIndex::Rows();
    // the first line of a key wins.
    using SlotValues = std::vector<std::optional<std::string_view>>;
    HwSettingIO(const SlotValues& values, const AnsiString& name);
    static SlotValues ValuesBySlot(TStringList* lines, LineRange range);
    // The id's value as a number; 0 when it is missing or not a number.
    static int NumberOf(const SlotValues& values, int32_t id);
    void Apply(const SlotValues& values);
    // The lines from `first` up to the next header.
    static LineRange SectionBody(TStringList* lines, int first);
    // The lines after the first header "[" + name + "]" up to the next
    // header; empty when there is no such header.
    static LineRange FindSection(TStringList* lines, const AnsiString& name);
    static int NumberInSection(TStringList* lines, LineRange range, std::string_view key);
};
