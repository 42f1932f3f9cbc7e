#include "TavikDbFile.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

#include <vcl/Forms.h>
#include <vcl/Registry.h>
#include <vcl/SysUtils.h>

#include "ParamId.h"
#include "ProductTable.h"
#include "SettingDbArchive.h"
#include "WholeFile.h"

namespace {

const char ArchiveFileName[] = "qSettingDb._bin";
const char MemberName[] = "qSettingDb.ini";
const char ProductListKey[] = "Software\\TAVIKON\\WDH314\\1.00.000\\Products";

// The settings a built-in product takes from the bits of its table row.
struct CapabilityBit {
    int32_t id;
    uint8_t ProductEntry::*field;
    int bit;
};

const CapabilityBit CapabilityBits[] = {
    {ParamId::SoundCardAudioAvailable, &ProductEntry::capabilitiesA, 0},
    {ParamId::UsbPciAudioAvailable, &ProductEntry::capabilitiesA, 1},
    {ParamId::DvbtAvailable, &ProductEntry::capabilitiesA, 2},
    {ParamId::TunerAvailable, &ProductEntry::capabilitiesA, 3},
    {ParamId::AtscAvailable, &ProductEntry::capabilitiesA, 5},
    {ParamId::Dvbt2Available, &ProductEntry::capabilitiesA, 6},
    {ParamId::FmAvailable, &ProductEntry::capabilitiesB, 0},
    {ParamId::Av1Available, &ProductEntry::capabilitiesB, 1},
    {ParamId::Av2Available, &ProductEntry::capabilitiesB, 2},
    {ParamId::Svhs1Available, &ProductEntry::capabilitiesB, 3},
    {ParamId::Svhs2Available, &ProductEntry::capabilitiesB, 4},
    {ParamId::testCheckEprom, &ProductEntry::eepromCheck, 0},
};

std::unique_ptr<HwSettingIO> SettingOfRow(const ProductEntry& row)
{
    auto setting = std::make_unique<HwSettingIO>(row.productNumber, row.productNumber);
    setting->SetString(ParamId::hwVidPidDescription, Format("%8.8X", row.vendorDeviceId).c_str());
    setting->SetString(ParamId::hwSubSystemId, Format("%8.8X", row.pciSubsystemId).c_str());
    for (const CapabilityBit& capability : CapabilityBits) {
        setting->SetInt(capability.id, (row.*capability.field >> capability.bit) & 1);
    }
    setting->SetInt(ParamId::OemCompany, row.oemCompany);
    setting->SetString(ParamId::OemProductName, row.displayName);
    setting->SetName(row.displayName);
    return setting;
}

bool IsSaved(const std::string& settingName)
{
    return Pos("UNKNOWN", UpperCase(settingName)) == 0;
}

}  // namespace

TavikDbFile::TavikDbFile(const std::string& password) : password_(password)
{
    LoadRegistry();
    Load();
}

std::string TavikDbFile::GetArchivePath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return ExtractFilePath(AnsiString(path, length)) + ArchiveFileName;
}

int TavikDbFile::LoadRegistry()
{
    TRegistry registry(KEY_READ);
    if (!registry.OpenKey(ProductListKey, true)) {
        // The archive's and the built-in products still serve.
        OutputDebugStringA((AnsiString("qSettingDb: the product list HKEY_CURRENT_USER\\") + ProductListKey +
                            " cannot be opened; it is left out\n")
                               .c_str());
        return 0;
    }
    TStringList names;
    registry.GetValueNames(&names);
    registry.CloseKey();
    for (int i = 0; i < names.Count(); ++i) {
        auto setting = std::make_unique<HwSettingIO>(names.Strings(i));
        const int productNumber = setting->GetInt(ParamId::InstallDriver, 0);
        if (productNumber != 0) {
            Add(productNumber, std::move(setting));
            Application->ProcessMessages();
        }
    }
    return names.Count();
}

void TavikDbFile::Load()
{
    LoadArchive();
}

void TavikDbFile::LoadArchive()
{
    const std::string path = GetArchivePath();
    std::string text;
    if (FileExists(path)) {
        const std::optional<std::string> member = ReadArchiveMember(ReadWholeFile(path), MemberName, password_);
        if (!member) {
            MessageBoxA(nullptr, "Can't find UnZip Ini file", "Error", MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
            std::exit(EXIT_FAILURE);
        }
        text = *member;
    } else {
        try {
            ReplaceWholeFile(path, WriteArchiveMember({}, MemberName, {}, password_));
        } catch (const Exception& error) {
            // Without an archive the database holds the product list only.
            OutputDebugStringA(("qSettingDb: no new archive: " + error.Message + "\n").c_str());
            return;
        }
    }
    TStringList lines;
    lines.SetText(text);
    ParseIni(&lines);
}

void TavikDbFile::ParseIni(TStringList* lines)
{
    // Each section by its header line, so that sections of the same name
    // (the nameless settings of several products) stay apart.
    for (int i = 0; i < lines->Count(); ++i) {
        if (!HwSettingIO::IsSectionHeader(lines->Strings(i))) {
            continue;
        }
        auto setting = std::make_unique<HwSettingIO>(lines, i);
        const int productNumber = setting->GetInt(ParamId::InstallDriver, 0);
        if (productNumber != 0) {
            Add(productNumber, std::move(setting));
            Application->ProcessMessages();
        }
    }
    AddBuiltInProducts();
    for (auto& [productNumber, settings] : products_) {
        if (settings.size() == 1) {
            settings.begin()->second->SetString(ParamId::Db_Selected, "1");
        }
    }
}

void TavikDbFile::AddBuiltInProducts()
{
    int rowCount = 0;
    const ProductEntry* table = GetProductTable(&rowCount);
    for (const int32_t productNumber : BuiltInProductIds) {
        if (products_.contains(productNumber)) {
            continue;
        }
        bool hasRow = false;
        for (int i = 0; i < rowCount; ++i) {
            if (table[i].productNumber == productNumber) {
                Add(productNumber, SettingOfRow(table[i]));
                hasRow = true;
            }
        }
        if (!hasRow) {
            Add(productNumber, std::make_unique<HwSettingIO>(productNumber, productNumber));
        }
    }
}

void TavikDbFile::Save()
{
    SaveArchive();
}

void TavikDbFile::SaveArchive()
{
    const std::string path = GetArchivePath();
    const std::string archive = FileExists(path) ? ReadWholeFile(path) : std::string();
    // The whole new archive is made in memory, then takes the old one's place in one step.
    ReplaceWholeFile(path, WriteArchiveMember(archive, MemberName, IniText(), password_));
}

void TavikDbFile::WriteIni(TStringList* lines) const
{
    HwSettingIO::AddTextLines(lines, IniText());
}

std::string TavikDbFile::IniText() const
{
    std::string text;
    for (const auto& [productNumber, settings] : products_) {
        for (const auto& [name, setting] : settings) {
            if (IsSaved(name)) {
                text += "[" + name + "]\r\n";
                setting->AppendText(text);
            }
        }
    }
    return text;
}

void TavikDbFile::Add(int productNumber, std::unique_ptr<HwSettingIO> setting)
{
    const int key = products_.contains(productNumber) ? productNumber : setting->GetInt(ParamId::InstallDriver, 0);
    const std::string name = setting->GetName();
    products_[key].try_emplace(name, std::move(setting));
}

void TavikDbFile::AddOrUpdate(int productNumber, const HwSettingIO* source)
{
    const std::string name = source->GetName();
    const auto product = products_.find(productNumber);
    if (product == products_.end()) {
        products_[source->GetHardwareId()].try_emplace(name, std::make_unique<HwSettingIO>(source));
        return;
    }
    const auto existing = product->second.find(name);
    if (existing == product->second.end()) {
        product->second.emplace(name, std::make_unique<HwSettingIO>(source));
    } else {
        existing->second->CopyFrom(source);
    }
}

void TavikDbFile::Delete(int productNumber, const char* name)
{
    const auto product = products_.find(productNumber);
    if (product == products_.end() || name == nullptr) {
        return;
    }
    product->second.erase(name);
    if (product->second.empty()) {
        Add(productNumber, std::make_unique<HwSettingIO>(productNumber, productNumber));
    }
}

void TavikDbFile::SetDbHwSelected(int productNumber, int value)
{
    for (auto& [number, settings] : products_) {
        if (productNumber != -1 && number != productNumber) {
            continue;
        }
        for (auto& [name, setting] : settings) {
            setting->SetInt(ParamId::DbHw_Selected, value);
        }
    }
}

HwSettingIO* TavikDbFile::Find(int productNumber, const char* name) const
{
    const ProductSettings* settings = GetProductSettings(productNumber);
    if (settings == nullptr || name == nullptr) {
        return nullptr;
    }
    const auto found = settings->find(name);
    return found == settings->end() ? nullptr : found->second.get();
}

const TavikDbFile::ProductSettings* TavikDbFile::GetProductSettings(int productNumber) const
{
    const auto product = products_.find(productNumber);
    return product == products_.end() ? nullptr : &product->second;
}

const TavikDbFile::Products& TavikDbFile::GetAllProducts() const
{
    return products_;
}
