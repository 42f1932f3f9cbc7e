#pragma once
// What the generator does to settings and files without its form: writing
// the driver-install INI files of a setting and marking the selected
// setting of a product in the settings database.

#include <string>

#include <vcl/SysUtils.h>

class ApDrvInstall_HwSetting;
class HwSettingIO;
class TavikDbFile;

// The localized settings INI's path + "_" + the product's model name.
std::string GetProductIniFilePath(const ApDrvInstall_HwSetting& view);
// The program folder + "__Setup.ini".
std::string GetSetupIniFilePath();

// Marks the setting as one made for the setup programs (bEnableType "2"),
// fills in a missing capture library name, names the setting after the name
// box (the model name when the box is empty) and writes it to the product's
// INI file and to __Setup.ini: section "__info" and a section named after the
// setting. Existing files keep their other sections and keys.
void GenerateIniFiles(ApDrvInstall_HwSetting& view, const AnsiString& nameBoxText);

// Db_Selected of every setting of the product: "1" for the named one, "0" for
// the others. Nothing for a product the database does not hold.
void MarkSelectedSetting(TavikDbFile& database, int productNumber, const AnsiString& name);
// Db_Selected "0" for every setting of the product.
void ClearSelectedSettings(TavikDbFile& database, int productNumber);
