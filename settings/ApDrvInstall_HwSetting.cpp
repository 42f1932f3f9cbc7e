#include "ApDrvInstall_HwSetting.h"

#include <windows.h>

#include <algorithm>

#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "Ostools.h"
#include "ParamId.h"
#include "SafeNames.h"

namespace {

using namespace ParamId;

// The three keys of an INF slot; slot n of each is the key of slot 0 plus n.
enum SlotKeyColumn { InfFileNameColumn, VidPidHwNameColumn, ServiceNameColumn };

const int SlotCount = 6;

struct WindowsVersion {
    int osCode;
    int32_t slotKeys[3];  // by SlotKeyColumn
    int32_t driverFolder;
    int32_t installMethod;
    int defaultMethod;
    int32_t codecSetup;
};

// The versions with INF lists, in the order of the lists.
const WindowsVersion Versions[] = {
    {OsWinXP64, {InfFileNameXp64_0, VidPidHwNameXp64_0, ServiceNameXp64_0}, driverXPPath64, DrvInstallType_XP64, 1,
     CodecSetupName_XP64},
    {OsWinXP32, {InfFileNameXp32_0, VidPidHwNameXp32_0, ServiceNameXp32_0}, driverXPPath32, DrvInstallType_XP32, 3,
     CodecSetupName_XP32},
    {OsWin2000, {InfFileName2K_0, VidPidHwName2K_0, ServiceName2K_0}, driver2000Path, DrvInstallType_XP2K, 3,
     CodecSetupName_2K},
    // Vista 32-bit takes its driver folder from the key of the older systems.
    {OsVista32, {InfFileNameVista32_0, VidPidHwNameVista32_0, ServiceNameVista32_0}, driver98Path,
     DrvInstallType_Vista32, 1, CodecSetupName_Vista32},
    {OsVista64, {InfFileNameVista64_0, VidPidHwNameVista64_0, ServiceNameVista64_0}, driverPathVista64,
     DrvInstallType_Vista64, 1, CodecSetupName_Vista64},
};
const int XpListIndex = 1;
// Install method of the versions without a key.
const int SetupApiMethod = 3;

int Resolve(int osCode)
{
    return osCode == -1 ? GetOsCode() : osCode;
}

// Index into Versions, -1 for a code without an INF list.
int VersionIndex(int osCode)
{
    for (int i = 0; i < static_cast<int>(std::size(Versions)); ++i) {
        if (Versions[i].osCode == osCode) {
            return i;
        }
    }
    return -1;
}

const WindowsVersion* FindVersion(int osCode)
{
    const int index = VersionIndex(osCode);
    return index >= 0 ? &Versions[index] : nullptr;
}

int32_t DriverFolderKey(int osCode)
{
    if (const WindowsVersion* version = FindVersion(osCode)) {
        return version->driverFolder;
    }
    return osCode == OsWinMe ? driverMePath : driver98Path;
}

int32_t CodecSetupKey(int osCode)
{
    const WindowsVersion* version = FindVersion(osCode);
    return version != nullptr ? version->codecSetup : CodecSetupName_2K;
}

bool IsSlot(int slot)
{
    return slot >= 0 && slot < SlotCount;
}

// The file in the folder; a folder without a closing separator gets one.
AnsiString JoinFolderAndFile(const AnsiString& folder, const AnsiString& fileName)
{
    if (folder.empty()) {
        return fileName;
    }
    return IncludeTrailingPathDelimiter(folder) + fileName;
}

// "%DEVICE%", whatever its case, replaced by the name; the first two only.
AnsiString PutProductName(AnsiString text, const AnsiString& name)
{
    static const AnsiString Placeholder = "%DEVICE%";
    for (int pass = 0; pass < 2; ++pass) {
        const size_t at = UpperCase(text).find(Placeholder);
        if (at == AnsiString::npos) {
            break;
        }
        text.replace(at, Placeholder.size(), name);
    }
    return text;
}

PerInfFile& ErrorInf()
{
    static PerInfFile errorInf(GetOsCode(), "Error", "", "");
    return errorInf;
}

}  // namespace

ApDrvInstall_HwSetting::ApDrvInstall_HwSetting(const HwSettingIO* setting)
    : settings_(std::make_unique<HwSettingIO>(setting))
{
    Rebuild();
}

ApDrvInstall_HwSetting::~ApDrvInstall_HwSetting() = default;

void ApDrvInstall_HwSetting::Reload(const HwSettingIO* setting)
{
    settings_->CopyFrom(setting);
    Rebuild();
}

void ApDrvInstall_HwSetting::Rebuild()
{
    current_ = nullptr;
    for (InfList& list : lists_) {
        list.clear();
    }
    for (std::vector<AnsiString>& refused : refused_) {
        refused.clear();
    }
    for (int v = 0; v < static_cast<int>(std::size(Versions)); ++v) {
        const WindowsVersion& version = Versions[v];
        AnsiString folder;
        if (!GetDriverFolderPath(version.osCode, &folder)) {
            refused_[v].push_back(Trim(GetDriverFolder(version.osCode)));
            continue;  // its slots are refused with it
        }
        for (int slot = 0; slot < SlotCount; ++slot) {
            const AnsiString fileName = SlotKey(version.osCode, slot, InfFileNameColumn);
            if (fileName.empty()) {
                continue;
            }
            if (!IsFileInsideFolder(fileName)) {
                OutputDebugStringA(("refused INF name " + fileName).c_str());
                refused_[v].push_back(fileName);
                continue;
            }
            lists_[v].push_back({slot, std::make_unique<PerInfFile>(
                                           version.osCode, folder + fileName,
                                           Trim(SlotKey(version.osCode, slot, VidPidHwNameColumn)),
                                           Trim(SlotKey(version.osCode, slot, ServiceNameColumn)))});
        }
    }
}

const std::vector<AnsiString>& ApDrvInstall_HwSetting::GetRefusedPaths(int osCode) const
{
    const int index = VersionIndex(Resolve(osCode));
    return refused_[index >= 0 ? index : XpListIndex];
}

HwSettingIO* ApDrvInstall_HwSetting::GetHwSettingIO()
{
    return settings_.get();
}

ApDrvInstall_HwSetting::InfList& ApDrvInstall_HwSetting::ListOf(int osCode)
{
    const int index = VersionIndex(Resolve(osCode));
    return lists_[index >= 0 ? index : XpListIndex];
}

const ApDrvInstall_HwSetting::InfList& ApDrvInstall_HwSetting::ListOf(int osCode) const
{
    const int index = VersionIndex(Resolve(osCode));
    return lists_[index >= 0 ? index : XpListIndex];
}

int ApDrvInstall_HwSetting::GetHardwareIdCount(int osCode) const
{
    int count = 0;
    for (const SlotInf& entry : ListOf(osCode)) {
        if (entry.inf->IsValid()) {
            count += entry.inf->GetHardwareIdCount();
        }
    }
    return count;
}

const HARDWARE_ID* ApDrvInstall_HwSetting::GetHardwareIdAt(int osCode, int index) const
{
    if (index < 0) {
        return nullptr;
    }
    int first = 0;
    for (const SlotInf& entry : ListOf(osCode)) {
        if (!entry.inf->IsValid()) {
            continue;
        }
        const int count = entry.inf->GetHardwareIdCount();
        if (index < first + count) {
            return entry.inf->GetHardwareIdAt(index - first);
        }
        first += count;
    }
    return nullptr;
}

PerInfFile* ApDrvInstall_HwSetting::GetInfFile(int osCode, int position)
{
    const InfList& list = ListOf(osCode);
    if (position == -1) {
        if (current_ == nullptr && !list.empty()) {
            current_ = list.front().inf.get();
        }
        return current_;
    }
    if (position < 0 || position >= static_cast<int>(list.size())) {
        return nullptr;
    }
    current_ = list[position].inf.get();
    return current_;
}

PerInfFile* ApDrvInstall_HwSetting::PeekInfFile(int osCode, int position) const
{
    const InfList& list = ListOf(osCode);
    if (position == -1) {
        return current_;
    }
    if (position < 0 || position >= static_cast<int>(list.size())) {
        return nullptr;
    }
    return list[position].inf.get();
}

void ApDrvInstall_HwSetting::SetCurrentInfFile(PerInfFile* inf)
{
    for (const SlotInf& entry : ListOf(-1)) {
        if (entry.inf.get() == inf) {
            current_ = inf;
            return;
        }
    }
}

PerInfFile* ApDrvInstall_HwSetting::GetCurrentInfFile() const
{
    if (current_ != nullptr) {
        return current_;
    }
    if (FindVersion(GetOsCode()) != nullptr && !ListOf(-1).empty()) {
        return ListOf(-1).front().inf.get();
    }
    return &ErrorInf();
}

int ApDrvInstall_HwSetting::SlotPosition(int osCode, int slot) const
{
    if (FindVersion(osCode) == nullptr || !IsSlot(slot)) {
        return -1;
    }
    const InfList& list = ListOf(osCode);
    for (size_t position = 0; position < list.size(); ++position) {
        if (list[position].slot == slot) {
            return static_cast<int>(position);
        }
    }
    return -1;
}

PerInfFile* ApDrvInstall_HwSetting::GetInfFileBySlot(int osCode, int slot) const
{
    const int position = SlotPosition(osCode, slot);
    return position >= 0 ? ListOf(osCode)[position].inf.get() : nullptr;
}

void ApDrvInstall_HwSetting::InsertBySlot(InfList& list, int slot, std::unique_ptr<PerInfFile> inf)
{
    auto before = list.end();
    if (IsSlot(slot)) {
        before = std::find_if(list.begin(), list.end(), [slot](const SlotInf& entry) { return entry.slot > slot; });
    }
    list.insert(before, SlotInf{IsSlot(slot) ? slot : -1, std::move(inf)});
}

void ApDrvInstall_HwSetting::AddInfFile(int osCode, int slot, const AnsiString& path)
{
    osCode = Resolve(osCode);
    if (PerInfFile* inf = GetInfFileBySlot(osCode, slot)) {
        inf->SetPath(path);
        return;
    }
    InsertBySlot(ListOf(osCode), slot, std::make_unique<PerInfFile>(osCode, path, "", ""));
}

void ApDrvInstall_HwSetting::SetInfSlot(int osCode, int slot, const AnsiString& folder, const AnsiString& fileName,
                                        const AnsiString& vidPidHwName, const AnsiString& serviceName)
{
    SetInfFilePath(osCode, slot, folder, fileName);
    SetInfVidPidHwName(osCode, slot, vidPidHwName);
    SetInfServiceName(osCode, slot, serviceName);
}

void ApDrvInstall_HwSetting::SetInfFilePath(int osCode, int slot, const AnsiString& folder,
                                            const AnsiString& fileName)
{
    osCode = Resolve(osCode);
    if (FindVersion(osCode) == nullptr || !IsSlot(slot)) {
        return;
    }
    if (!fileName.empty() && !IsFileInsideFolder(fileName)) {
        OutputDebugStringA(("refused INF name " + fileName).c_str());
        return;
    }
    InfList& list = ListOf(osCode);
    const int position = SlotPosition(osCode, slot);
    if (fileName.empty()) {
        // An empty slot has no INF.
        if (position >= 0) {
            if (current_ == list[position].inf.get()) {
                current_ = nullptr;
            }
            list.erase(list.begin() + position);
        }
    } else if (position >= 0) {
        list[position].inf->SetPath(JoinFolderAndFile(folder, fileName));
    } else {
        InsertBySlot(list, slot,
                     std::make_unique<PerInfFile>(osCode, JoinFolderAndFile(folder, fileName),
                                                  Trim(SlotKey(osCode, slot, VidPidHwNameColumn)),
                                                  Trim(SlotKey(osCode, slot, ServiceNameColumn))));
    }
    SetInfFileNameKey(osCode, slot, fileName);
}

void ApDrvInstall_HwSetting::SetInfVidPidHwName(int osCode, int slot, const AnsiString& text)
{
    if (PerInfFile* inf = GetInfFileBySlot(Resolve(osCode), slot)) {
        inf->SetVidPidHwName(text);
    }
    SetVidPidHwNameKey(osCode, slot, text);
}

void ApDrvInstall_HwSetting::SetInfServiceName(int osCode, int slot, const AnsiString& text)
{
    if (PerInfFile* inf = GetInfFileBySlot(Resolve(osCode), slot)) {
        inf->SetServiceName(text);
    }
    SetServiceNameKey(osCode, slot, text);
}

AnsiString ApDrvInstall_HwSetting::SlotKey(int osCode, int slot, int keyColumn) const
{
    const WindowsVersion* version = FindVersion(Resolve(osCode));
    if (version == nullptr || !IsSlot(slot)) {
        return "";
    }
    return settings_->GetString(version->slotKeys[keyColumn] + slot);
}

void ApDrvInstall_HwSetting::WriteSlotKey(int osCode, int slot, int keyColumn, const AnsiString& text)
{
    const WindowsVersion* version = FindVersion(Resolve(osCode));
    if (version != nullptr && IsSlot(slot)) {
        settings_->SetString(version->slotKeys[keyColumn] + slot, text.c_str());
    }
}

void ApDrvInstall_HwSetting::SetInfFileNameKey(int osCode, int slot, const AnsiString& text)
{
    WriteSlotKey(osCode, slot, InfFileNameColumn, text);
}

void ApDrvInstall_HwSetting::SetVidPidHwNameKey(int osCode, int slot, const AnsiString& text)
{
    WriteSlotKey(osCode, slot, VidPidHwNameColumn, text);
}

void ApDrvInstall_HwSetting::SetServiceNameKey(int osCode, int slot, const AnsiString& text)
{
    WriteSlotKey(osCode, slot, ServiceNameColumn, text);
}

AnsiString ApDrvInstall_HwSetting::GetDriverFolder(int osCode) const
{
    return settings_->GetString(DriverFolderKey(Resolve(osCode)));
}

void ApDrvInstall_HwSetting::SetDriverFolder(int osCode, const AnsiString& text)
{
    settings_->SetString(DriverFolderKey(Resolve(osCode)), text.c_str());
}

bool ApDrvInstall_HwSetting::GetDriverFolderPath(int osCode, AnsiString* path) const
{
    const AnsiString driverFolder = Trim(GetDriverFolder(osCode));
    if (!IsRelativeFolder(driverFolder)) {
        OutputDebugStringA(("refused driver folder " + driverFolder).c_str());
        return false;
    }
    *path = IncludeTrailingPathDelimiter(Trim(GetProgramFolder() + driverFolder));
    return true;
}

AnsiString ApDrvInstall_HwSetting::GetCodecSetupName(int osCode) const
{
    return settings_->GetString(CodecSetupKey(Resolve(osCode)));
}

void ApDrvInstall_HwSetting::SetCodecSetupName(int osCode, const AnsiString& text)
{
    settings_->SetString(CodecSetupKey(Resolve(osCode)), text.c_str());
}

int ApDrvInstall_HwSetting::GetInstallMethod(int osCode) const
{
    const WindowsVersion* version = FindVersion(Resolve(osCode));
    if (version == nullptr) {
        return SetupApiMethod;
    }
    return settings_->GetInt(version->installMethod, version->defaultMethod);
}

void ApDrvInstall_HwSetting::SetInstallMethod(int osCode, int method)
{
    if (const WindowsVersion* version = FindVersion(Resolve(osCode))) {
        settings_->SetInt(version->installMethod, method);
    }
}

AnsiString ApDrvInstall_HwSetting::GetConnectPrompt() const
{
    return PutProductName(GetString(ConnectHardwareString), GetString(OemProductName));
}

AnsiString ApDrvInstall_HwSetting::GetDisconnectPrompt() const
{
    return PutProductName(GetString(UnConnectHardwareString), GetString(OemProductName));
}

AnsiString ApDrvInstall_HwSetting::GetOsNeededText() const
{
    return GetString(OsNeeded);
}

AnsiString ApDrvInstall_HwSetting::GetProductName() const
{
    return GetModelName(settings_->GetHardwareId());
}

AnsiString ApDrvInstall_HwSetting::GetString(int32_t id) const
{
    return settings_->GetString(id);
}

void ApDrvInstall_HwSetting::SetString(int32_t id, const AnsiString& text)
{
    settings_->SetString(id, text.c_str());
}

int ApDrvInstall_HwSetting::GetInt(int32_t id, int defaultValue) const
{
    return settings_->GetInt(id, defaultValue);
}

void ApDrvInstall_HwSetting::SaveToIni(TCustomIniFile* ini, const AnsiString& section) const
{
    settings_->SaveInfoSection(ini);
    settings_->SaveToIniSection(ini, section);
}
