#pragma once
// The view of one product's settings that installing and uninstalling need:
// per Windows version the product's driver INF files (INF slots 0 to 5 with
// the driver folder in front), the install method, the codec setup program
// and the driver folder; the plug-in and unplug prompts; and a cursor on the
// current INF that the install threads step through.
//
// An OS code of -1 means the running Windows. Lists hold only the filled
// slots: operations named "position" index a list, operations named "slot"
// work on the INF and the keys of that slot.

#include <cstdint>
#include <memory>
#include <vector>

#include <vcl/IniFiles.h>

#include "HwSettingIO.h"
#include "PerInfFile.h"

class ApDrvInstall_HwSetting {
public:
    // Keeps its own copy of the settings.
    explicit ApDrvInstall_HwSetting(const HwSettingIO* setting);
    ApDrvInstall_HwSetting(const ApDrvInstall_HwSetting&) = delete;
    ApDrvInstall_HwSetting& operator=(const ApDrvInstall_HwSetting&) = delete;
    virtual ~ApDrvInstall_HwSetting();

    // Takes the values of the given settings (name and product number stay), then rebuilds.
    void Reload(const HwSettingIO* setting);
    // Makes the INF lists again from the settings; earlier INF pointers die.
    void Rebuild();
    HwSettingIO* GetHwSettingIO();

    // Counted over the INF files of the version's list that exist.
    int GetHardwareIdCount(int osCode) const;
    const HARDWARE_ID* GetHardwareIdAt(int osCode, int index) const;

    // Position -1: the current INF (the list's first when there is none yet);
    // another position: that INF, which becomes current. Null out of range.
    PerInfFile* GetInfFile(int osCode, int position);
    // As GetInfFile, without moving the cursor.
    PerInfFile* PeekInfFile(int osCode, int position) const;
    // Only an INF of the running version's list becomes current.
    void SetCurrentInfFile(PerInfFile* inf);
    // The version's driver folder and INF names that Rebuild refused (a folder that names a drive
    // or a share, an INF name that leaves its folder), as the settings give them.
    const std::vector<AnsiString>& GetRefusedPaths(int osCode) const;
    // Never null: else the first INF of the running version, else the error INF.
    PerInfFile* GetCurrentInfFile() const;
    // The INF made from that slot of one of the five versions; null otherwise.
    PerInfFile* GetInfFileBySlot(int osCode, int slot) const;

    // Binds the INF at the full path to the slot (0 to 5) of the version;
    // another slot number adds it after the others.
    void AddInfFile(int osCode, int slot, const AnsiString& path);
    void SetInfSlot(int osCode, int slot, const AnsiString& folder, const AnsiString& fileName,
                    const AnsiString& vidPidHwName, const AnsiString& serviceName);
    // The slot's INF takes folder + file name (made when missing, dropped for
    // an empty name); the slot's InfFileName key takes the file name.
    void SetInfFilePath(int osCode, int slot, const AnsiString& folder, const AnsiString& fileName);
    void SetInfVidPidHwName(int osCode, int slot, const AnsiString& text);
    void SetInfServiceName(int osCode, int slot, const AnsiString& text);
    // Keys of one of the five versions and slots 0 to 5; others write nothing.
    void SetInfFileNameKey(int osCode, int slot, const AnsiString& text);
    void SetVidPidHwNameKey(int osCode, int slot, const AnsiString& text);
    void SetServiceNameKey(int osCode, int slot, const AnsiString& text);

    AnsiString GetDriverFolder(int osCode) const;
    void SetDriverFolder(int osCode, const AnsiString& text);
    // The program folder + the driver folder, with a closing separator; the
    // driver folder may climb with "..". False, reported, when it names a
    // drive or a share.
    bool GetDriverFolderPath(int osCode, AnsiString* path) const;
    AnsiString GetCodecSetupName(int osCode) const;
    void SetCodecSetupName(int osCode, const AnsiString& text);
    // 1 DPInst, 2 Windows Installer, 3 SetupAPI.
    int GetInstallMethod(int osCode) const;
    void SetInstallMethod(int osCode, int method);

    // The prompts with the first two "%DEVICE%" (any case) replaced by OemProductName.
    AnsiString GetConnectPrompt() const;
    AnsiString GetDisconnectPrompt() const;
    AnsiString GetOsNeededText() const;
    // The model name of the settings' product number.
    AnsiString GetProductName() const;

    AnsiString GetString(int32_t id) const;
    void SetString(int32_t id, const AnsiString& text);
    int GetInt(int32_t id, int defaultValue) const;

    // Section "__info", then every setting in the named section.
    void SaveToIni(TCustomIniFile* ini, const AnsiString& section) const;

private:
    struct SlotInf {
        int slot;  // -1: added without a slot
        std::unique_ptr<PerInfFile> inf;
    };
    using InfList = std::vector<SlotInf>;

    InfList& ListOf(int osCode);
    const InfList& ListOf(int osCode) const;
    // Position of the slot's INF in the list of one of the five versions; -1 when none.
    int SlotPosition(int osCode, int slot) const;
    void InsertBySlot(InfList& list, int slot, std::unique_ptr<PerInfFile> inf);
    void WriteSlotKey(int osCode, int slot, int keyColumn, const AnsiString& text);
    AnsiString SlotKey(int osCode, int slot, int keyColumn) const;

    std::unique_ptr<HwSettingIO> settings_;
    // One list per version, in the order of the version table.
    InfList lists_[5];
    std::vector<AnsiString> refused_[5];
    PerInfFile* current_ = nullptr;
};
