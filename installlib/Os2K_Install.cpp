#include "Os2K_Install.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <newdev.h>
#include <setupapi.h>
#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

#include "DeviceSet.h"
#include "Dir.h"
#include "EntryPoints.h"
#include "FileTools.h"
#include "InstallGlobal.h"

namespace {

// Read-only, hidden, system and archive files.
constexpr BYTE InfFileAttributes = 0x27;
// INF files this large are never examined for devices.
constexpr LONG MaxDeviceInfSize = 0x12000;
constexpr DWORD DevNodePropertySize = 65536;

// The INF folders of Windows, searched with their subfolders.
const char* const InfFolderMasks[] = {"\\Inf\\*.inf", "\\Inf\\Other\\*.inf"};

DeviceSetFunctions BoundDeviceSetFunctions()
{
    return {BoundApi.SetupDiGetClassDevsA, BoundApi.SetupDiEnumDeviceInfo,
            BoundApi.SetupDiGetDeviceRegistryPropertyA, BoundApi.SetupDiDestroyDeviceInfoList};
}

bool DeviceTreeBound()
{
    return BoundApi.CM_Locate_DevNodeA && BoundApi.CM_Get_Child && BoundApi.CM_Get_Sibling &&
           BoundApi.CM_Get_Parent && BoundApi.CM_Get_DevNode_Registry_PropertyA;
}

// Size of the file, -1 when it cannot be opened.
LONG FileSizeOf(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    const LONG size = static_cast<LONG>(SetFilePointer(file, 0, nullptr, FILE_END));
    CloseHandle(file);
    return size;
}

// The OEM INF files of the Windows INF folders, in the order found.
void ListInfFiles(const char* folderMask, TStringList& paths)
{
    char windowsDirectory[1024];
    if (GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory)) == 0)
        return;
    TStringList found;
    Dir(std::string(windowsDirectory) + folderMask, InfFileAttributes).CopyToStringList(&found);
    for (int i = 0; i < found.Count(); ++i) {
        if (FileTools::IsOemInfFile(found.Strings(i)))  // the system's own INF files are never touched
            paths.Add(found.Strings(i));
    }
}

// The compiled twin of an INF file: the same path ending in "pnf".
std::string PnfPathOf(const std::string& infPath)
{
    std::string path = UpperCase(infPath);
    const size_t extension = path.rfind(".INF");
    if (extension != std::string::npos)
        path.replace(extension + 1, 3, "pnf");
    return path;
}

// A driver package is named by its plain file name in the system's INF folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." &&
           name != "..";
}

}  // namespace

void ListOemInfFiles(TStringList& paths)
{
    for (const char* folderMask : InfFolderMasks)
        ListInfFiles(folderMask, paths);
}

Os2K_Install::Os2K_Install(FileTools* fileTools, int osCode) : osCode_(osCode), fileTools_(fileTools) {}

bool Os2K_Install::FindPresentDevice(const HARDWARE_ID* device, std::string& hardwareId)
{
    bool found = false;
    ForEachPresentDevice(BoundDeviceSetFunctions(),
                         [&](HDEVINFO, SP_DEVINFO_DATA&, const std::vector<std::string>& ids) {
                             for (const std::string& id : ids) {
                                 if (MatchHardwareId(id.c_str(), device)) {
                                     hardwareId = id;
                                     found = true;
                                     return false;
                                 }
                             }
                             return true;
                         });
    return found;
}

bool Os2K_Install::DevNodeMatches(const HARDWARE_ID* device, DEVINST node, std::vector<char>& ids)
{
    ULONG length = DevNodePropertySize;
    if (BoundApi.CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_HARDWAREID, nullptr, ids.data(), &length, 0) !=
        CR_SUCCESS)
        return false;
    ids[std::min<ULONG>(length, DevNodePropertySize)] = '\0';
    // Only the first id of the node's list counts.
    return MatchHardwareId(ids.data(), device);
}

bool Os2K_Install::IsDeviceInstalled(const HARDWARE_ID* device)
{
    if (!DeviceTreeBound())
        return false;
    DEVINST node;
    if (BoundApi.CM_Locate_DevNodeA(&node, nullptr, 0) != CR_SUCCESS)
        return false;

    // Pre-order walk of the whole tree, the root included.
    std::vector<char> ids(DevNodePropertySize + 1);
    for (;;) {
        if (DevNodeMatches(device, node, ids))
            return true;
        DEVINST next;
        if (BoundApi.CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
            node = next;
            continue;
        }
        while (BoundApi.CM_Get_Sibling(&next, node, 0) != CR_SUCCESS) {
            if (BoundApi.CM_Get_Parent(&next, node, 0) != CR_SUCCESS)
                return false;
            node = next;
        }
        node = next;
    }
}

int Os2K_Install::getAllDevicePresent(HARDWARE_ID* devices, int capacity)
{
    TStringList ids;
    ScanPresentHardwareIds(ids);

    int count = 0;
    for (int i = 0; i < ids.Count() && count < capacity; ++i) {
        HARDWARE_ID record = {};
        record.BusType = HwBusUnknown;
        std::strncpy(record.HardwareId, ids.Strings(i).c_str(), sizeof(record.HardwareId) - 1);
        if (ParsePresentHardwareId(record.HardwareId, &record))
            devices[count++] = record;
    }
    return count;
}

// True when devices matched and Windows removed every one of them.
bool Os2K_Install::RemoveDevice(const HARDWARE_ID* device)
{
    bool matched = false;
    bool failed = false;
    ForEachPresentDevice(BoundDeviceSetFunctions(),
                         [&](HDEVINFO set, SP_DEVINFO_DATA& devInfo, const std::vector<std::string>& ids) {
                             for (const std::string& id : ids) {
                                 if (MatchHardwareId(id.c_str(), device)) {
                                     matched = true;
                                     if (!BoundApi.SetupDiRemoveDevice(set, &devInfo)) {
                                         std::string text;
                                         ReportLastError(text, "SetupDiRemoveDevice");
                                         failed = true;
                                     }
                                     break;
                                 }
                             }
                             return true;
                         });
    return matched && !failed;
}

bool Os2K_Install::InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart, int,
                                 int)
{
    std::string presentId;
    if (FindPresentDevice(device, presentId)) {
        const std::string hardwareId = RecordText(device);
        return BoundApi.UpdateDriverForPlugAndPlayDevicesA(owner, hardwareId.c_str(), infPath, INSTALLFLAG_FORCE,
                                                           restart) != FALSE;
    }
    // Staged, Windows installs it when the device is plugged in.
    return BoundApi.SetupCopyOEMInfA(infPath, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr) != FALSE;
}

bool Os2K_Install::UnInstallINF(const char* oemInfName, int force)
{
    if (!IsPlainFileName(oemInfName)) {
        OutputDebugStringA(Format("UnInstallINF: \"%s\" is no plain INF file name, refused", oemInfName).c_str());
        return false;
    }
    if (BoundApi.SetupUninstallOEMInfA == nullptr)
        return true;
    char windowsDirectory[MAX_PATH] = {};
    GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory));
    const std::string path = std::string(windowsDirectory) + "\\inf\\" + oemInfName;
    const std::vector<AnsiString> services = fileTools_->PackageAddedServices(path);
    if (!BoundApi.SetupUninstallOEMInfA(oemInfName, force == 1 ? SUOI_FORCEDELETE : 0, nullptr)) {
        std::string text;
        ReportLastError(text, "fnSetupUninstallOEMInf");
        return false;
    }
    fileTools_->RememberProductServices(services);
    return true;
}

bool Os2K_Install::RefreshDevice()
{
    if (BoundApi.CM_Locate_DevNodeA == nullptr || BoundApi.CM_Reenumerate_DevNode == nullptr)
        return false;
    DEVINST root;
    if (BoundApi.CM_Locate_DevNodeA(&root, nullptr, 0) != CR_SUCCESS)
        return false;
    return BoundApi.CM_Reenumerate_DevNode(root, 0) == CR_SUCCESS;
}

bool Os2K_Install::DelInfFile(const HARDWARE_ID* devices, int count)
{
    for (const char* folderMask : InfFolderMasks) {
        TStringList paths;
        ListInfFiles(folderMask, paths);
        DeleteMatchingInfFiles(paths, devices, count);
    }
    return true;
}

void Os2K_Install::DeleteMatchingInfFiles(const TStringList& paths, const HARDWARE_ID* devices, int count)
{
    for (int i = 0; i < paths.Count(); ++i) {
        const std::string& path = paths.Strings(i);
        if (FileSizeOf(path) < MaxDeviceInfSize &&
            fileTools_->InfMatchesDevices(devices, count, UpperCase(path).c_str())) {
            fileTools_->ForceDeleteFile(path.c_str());
            fileTools_->ForceDeleteFile(PnfPathOf(path).c_str());
        }
    }
}

bool Os2K_Install::deleteInfFile__ByString(const char* text)
{
    for (const char* folderMask : InfFolderMasks) {
        TStringList paths;
        ListInfFiles(folderMask, paths);
        fileTools_->DeleteFilesContainingText(paths, text);
    }
    return true;
}

bool Os2K_Install::forceDeleteFile(const char* path)
{
    fileTools_->ForceDeleteFile(path);
    return true;
}
