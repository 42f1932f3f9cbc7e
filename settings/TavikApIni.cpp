#include "TavikApIni.h"

#include <windows.h>

#include <vector>

#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "ParamId.h"

namespace {

const char IniName[] = "drvInstall.ini";
const char InfoHeader[] = "[__info]";
const char FallbackName[] = "XN925 No Ini";
const int FallbackProduct = 925;

struct Section {
    AnsiString name;
    TStringList lines;  // the header and the section's lines
};

// The product sections of the file in file order, each with its own lines.
std::vector<Section> ProductSections(const TStringList& lines)
{
    std::vector<Section> sections;
    bool inProduct = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const AnsiString& line = lines.Strings(i);
        if (HwSettingIO::IsSectionHeader(line)) {
            inProduct = Trim(line).find(InfoHeader) == AnsiString::npos;
            if (inProduct) {
                sections.push_back({HwSettingIO::SectionName(line), {}});
            }
        }
        if (inProduct) {
            sections.back().lines.Add(line);
        }
    }
    return sections;
}

}  // namespace

TavikApIni::TavikApIni(int type) : programFolder_(GetProgramFolder())
{
    if (type == 1) {
        LoadDrvInstallIni();
    }
}

TavikApIni::~TavikApIni() = default;

void TavikApIni::LoadDrvInstallIni()
{
    const AnsiString path = programFolder_ + IniName;
    TStringList lines;
    if (!FileExists(path)) {
        MessageBoxA(nullptr, "Can't find UnZip Ini file", "Error", MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
    } else {
        lines.LoadFromFile(path);
    }

    for (Section& section : ProductSections(lines)) {
        if (products_.count(section.name) != 0) {
            continue;  // the first section of a name stays
        }
        auto product = std::make_unique<HwSettingIO>(&section.lines, section.name);
        if (product->GetHardwareId() == 0) {
            continue;
        }
        product->SetString(ParamId::bInstallDrvSelected,
                           product->GetInt(ParamId::bInstallDrvSelected, 0) >= 1 ? "1" : "0");
        products_.emplace(section.name, std::move(product));
    }

    if (products_.empty()) {
        MessageBoxA(nullptr, "Invalid drvInstall.ini", "Error",
                    MB_ICONWARNING | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST);
        products_.emplace(FallbackName, std::make_unique<HwSettingIO>(FallbackProduct, FallbackProduct));
    }

    int highest = -1;
    for (const auto& [name, product] : products_) {
        const int marked = product->GetInt(ParamId::bInstallDrvSelected, 0);
        if (marked > highest) {
            highest = marked;
            selected_ = product.get();
        }
    }
    selected_->SetString(ParamId::bInstallDrvSelected, "1");
}

HwSettingIO* TavikApIni::GetSelected() const
{
    return selected_;
}

void TavikApIni::Select(const AnsiString& name)
{
    for (const auto& [sectionName, product] : products_) {
        const bool chosen = name == product->GetName();
        if (chosen) {
            selected_ = product.get();
        }
        product->SetString(ParamId::bApSettingSelected, chosen ? "1" : "0");
    }
}

int TavikApIni::GetAll(HwSettingIO** out) const
{
    if (out != nullptr) {
        for (const auto& [name, product] : products_) {
            *out++ = product.get();
        }
    }
    return static_cast<int>(products_.size());
}
