#include "IniGenFiles.h"

#include <vcl/IniFiles.h>

#include "ApDrvInstall_HwSetting.h"
#include "Doruruved.h"
#include "ParamId.h"
#include "TavikDbFile.h"

namespace {

void WriteSettingIniFile(const ApDrvInstall_HwSetting& view, const std::string& path, const AnsiString& section)
{
    TIniFile ini(path);
    view.SaveToIni(&ini, section);
}

}  // namespace

std::string GetProductIniFilePath(const ApDrvInstall_HwSetting& view)
{
    return GetLocalizedInstallIniPath() + "_" + view.GetProductName();
}

std::string GetSetupIniFilePath()
{
    return GetProgramFolder() + "__Setup.ini";
}

void GenerateIniFiles(ApDrvInstall_HwSetting& view, const AnsiString& nameBoxText)
{
    HwSettingIO* setting = view.GetHwSettingIO();
    view.SetString(ParamId::bEnableType, "2");
    if (view.GetString(ParamId::WdmDllName) == "Error") {
        view.SetString(ParamId::WdmDllName, GetCaptureDllName(setting->GetHardwareId()));
    }

    const AnsiString name = nameBoxText.empty() ? AnsiString(GetModelName(setting->GetHardwareId())) : nameBoxText;
    setting->SetName(name.c_str());

    WriteSettingIniFile(view, GetProductIniFilePath(view), name);
    WriteSettingIniFile(view, GetSetupIniFilePath(), name);
}

void MarkSelectedSetting(TavikDbFile& database, int productNumber, const AnsiString& name)
{
    const TavikDbFile::ProductSettings* settings = database.GetProductSettings(productNumber);
    if (settings == nullptr) {
        return;
    }
    for (const auto& [settingName, setting] : *settings) {
        setting->SetString(ParamId::Db_Selected, settingName == name ? "1" : "0");
    }
}

void ClearSelectedSettings(TavikDbFile& database, int productNumber)
{
    const TavikDbFile::ProductSettings* settings = database.GetProductSettings(productNumber);
    if (settings == nullptr) {
        return;
    }
    for (const auto& entry : *settings) {
        entry.second->SetString(ParamId::Db_Selected, "0");
    }
}
