#include "CompositeUsbInstallThread.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <vcl/SysUtils.h>
#include <vcl/System.h>

#include "EepromResetWord.h"
#include "Execute.h"
#include "Ostools.h"
#include "ParamId.h"
#include "PcHwStatus.h"
#include "WindowsFolder.h"
#include "qInstallDll.h"

namespace {

const char* const Windows2000Sp4Needed =
    "To install this driver, you must be running Windows 2000 Service Pack 4.Please install Windows 2000 Service "
    "Pack 4 on this computer to install this enhanced driver.";
const char* const WindowsXpSp1Needed =
    "To install this driver, you must be running Windows XP Service Pack 1.Please install Windows XP Service Pack 1 "
    "on this computer to install this enhanced driver.";

const char* const HotfixFolder = "WindowsXP_822603";
const char* const HotfixKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\HotFix\\";

// The hotfix installer by the system's language: by primary language, Chinese by the whole id.
struct HotfixInstaller {
    LANGID language;
    bool wholeId;
    const char* file;
};
const HotfixInstaller HotfixInstallers[] = {
    {1028, true, "WindowsXP-KB822603-x86-CHT.exe"}, {2052, true, "WindowsXP-KB822603-x86-CHS.exe"},
    {3076, true, "WindowsXP-KB822603-x86-CHT.exe"}, {4100, true, "WindowsXP-KB822603-x86-CHT.exe"},
    {0x11, false, "WindowsXP-KB822603-x86-JPN.exe"},
};
const char* const HotfixInstallerEnglish = "WindowsXP-KB822603-x86-ENU.exe";

// The audio products whose audio interface the system's USB audio driver serves.
constexpr int32_t SystemAudioProducts[] = {0x2860, 0x2861, 0x2880, 0x2881};

const char* const MediaClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
const char* const ImageClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

struct ClassDriver {
    const char* classGuid;  // null: the class of INF slot 0
    const char* driver;
};
const ClassDriver ClassDrivers[] = {
    {nullptr, "emVideo.sys"},    {MediaClass, "usba.sys"},    {MediaClass, "emAudio.sys"},
    {MediaClass, "emVideo.sys"}, {ImageClass, "usba.sys"},    {ImageClass, "emAudio.sys"},
    {ImageClass, "emVideo.sys"}, {ImageClass, "emDevice.sys"},
};

const char* const InterfaceCategories[] = {
    "{65E8773D-8F56-11D0-A3B9-00A0C9223196}",  // capture
    "{65e8773e-8f56-11d0-a3b9-00a0c9223196}",  // render
    "{6994ad04-93ef-11d0-a3cc-00a0c9223196}",  // audio
    "{6994ad05-93ef-11d0-a3cc-00a0c9223196}",  // video
    "{A799A800-A46D-11D0-A18C-00A02401DCD4}",  // TV tuner
    "{A799A801-A46D-11D0-A18C-00A02401DCD4}",  // crossbar
    "{A799A802-A46D-11D0-A18C-00A02401DCD4}",  // TV audio
};

const char* const DriverServices[] = {"DCamUSBEMPIA", "emAudio"};

constexpr int MaxInfRecords = 100;
constexpr int MaxInfPositions = 10;

bool IsVista(int osCode)
{
    return osCode == OsVista32 || osCode == OsVista64;
}

// The program's folder with its trailing backslash.
AnsiString ProgramFolder()
{
    return IncludeTrailingPathDelimiter(Trim(ExtractFilePath(ParamStr(0))));
}

// The text with the product name in place of "%s" (the name is no format).
AnsiString WithProductName(const ApDrvInstall_HwSetting* setting, const char* text)
{
    AnsiString filled = text;
    const size_t at = filled.find("%s");
    if (at != AnsiString::npos) {
        filled.replace(at, 2, setting->GetString(ParamId::OemProductName));
    }
    return filled;
}

}  // namespace

CompositeUsbInstallThread::CompositeUsbInstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting,
                                                     int* needReboot, PcHwStatus* status,
                                                     const CompositeUsbRules& rules)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status), rules_(rules)
{
}

void CompositeUsbInstallThread::Execute()
{
    if (Terminated()) {
        return;
    }
    PerInfFile* video = Setting->GetInfFile(OsCode, 0);
    if (video == nullptr || Setting->PeekInfFile(OsCode, 1) == nullptr) {
        ShowError(WithProductName(Setting, "Installing %s failed: its video and audio INF files are not both set for this "
                                  "Windows version."));
        return;
    }
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
    const HARDWARE_ID videoMatch = MatchInf(video);
    if (!PassesVersionGate(version, videoMatch)) {
        return;
    }

    const AnsiString videoText = WithProductName(Setting, "Installing %s Video Drivers.");
    ReportProgress(videoText, 40);
    if (!InstallVideoInterface(video)) {
        const AnsiString failed = WithProductName(Setting, "Installing %s Video Drivers failed.");
        ShowError(failed);
        ReportProgress(failed, 100);
        return;
    }

    PerInfFile* audio = Setting->GetInfFile(OsCode, 1);
    const HARDWARE_ID audioMatch = MatchInf(audio);
    if (std::find(std::begin(SystemAudioProducts), std::end(SystemAudioProducts), audioMatch.ProductId) !=
            std::end(SystemAudioProducts) &&
        (rules_.systemAudioInfOnVista || !IsVista(OsCode))) {
        audio->SetPath(UnderWindowsFolder("\\inf\\wdma_usb.inf"));
    }
    ReportProgress(WithProductName(Setting, "Installing %s Audio Drivers."), 60);
    if (!InstallAudioInterface(audio)) {
        const AnsiString failed = WithProductName(Setting, "Installing %s Audio Drivers Failed.");
        ShowError(failed);
        ReportProgress(failed, 100);
        return;
    }

    SetResult(1);
    Sleep(3000);
    if (rules_.firmwareTool) {
        RunFirmwareDownloadTool();
    } else if (videoMatch.ProductId != 0x2883) {
        RunEepromResetTool();
    }
    if (videoMatch.VendorId == OemUsbVendorId) {
        *NeedReboot = 1;
    }
}

bool CompositeUsbInstallThread::PassesVersionGate(const OSVERSIONINFOEXA& version, const HARDWARE_ID& video)
{
    const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    const WORD servicePack = version.wServicePackMajor;
    if (nt && major == 5 && minor == 1 && servicePack == 1) {
        if (DirectoryExists(ProgramFolder() + HotfixFolder)) {
            ReportProgress("Installing Hotfix KB822603.", 10);
            if (!IsHotfixInstalled("KB822603")) {
                RunHotfixInstaller();
            }
        }
        return true;
    }
    if (nt && ((major == 5 && minor == 1 && servicePack >= 2) || (major == 6 && (minor == 0 || rules_.anyNt6)))) {
        return true;
    }
    if (video.VendorId == OemUsbVendorId) {
        ShowError(Setting->GetOsNeededText());
        return false;
    }
    if (nt && major == 5 && minor == 0) {
        if (servicePack >= 4) {
            return true;
        }
        ShowError(Windows2000Sp4Needed);
        return false;
    }
    ShowError(WindowsXpSp1Needed);
    return false;
}

bool CompositeUsbInstallThread::InstallVideoInterface(PerInfFile* inf)
{
    return inf != nullptr && InstallInterface(inf, "MI_00");
}

bool CompositeUsbInstallThread::InstallAudioInterface(PerInfFile* inf)
{
    return InstallInterface(inf, "MI_01");
}

bool CompositeUsbInstallThread::InstallInterface(PerInfFile* inf, const char* mi)
{
    HARDWARE_ID record = MatchInf(inf);
    AnsiString text = UpperCase(record.HardwareId);
    if (text.empty() && rules_.emptyAudioIdSucceeds && std::strcmp(mi, "MI_01") == 0) {
        return true;
    }
    const size_t at = text.find("MI_");
    if (at != AnsiString::npos) {
        text.erase(at, 5);
        text += mi;
    } else if (!rules_.exceptionFor2883 || text.find("2883") == AnsiString::npos) {
        text += AnsiString("&") + mi;
    }
    std::memset(record.HardwareId, 0, sizeof(record.HardwareId));
    std::strncpy(record.HardwareId, text.c_str(), sizeof(record.HardwareId) - 1);
    return QInstallDll_InstallDevice(MainWindow, &record, inf->GetInfPath().c_str(), NeedReboot, Silent, 0);
}

bool CompositeUsbInstallThread::IsHotfixInstalled(const AnsiString& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (HotfixKey + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void CompositeUsbInstallThread::RunHotfixInstaller()
{
    const LANGID language = GetSystemDefaultLangID();
    const char* file = HotfixInstallerEnglish;
    for (const HotfixInstaller& installer : HotfixInstallers) {
        const bool chinese = (language & 0xFF) == 0x04;
        if (installer.wholeId ? chinese && language == installer.language
                              : (language & 0xFF) == installer.language) {
            file = installer.file;
            break;
        }
    }
    int running = 0;
    RunAndWait("\"" + ProgramFolder() + HotfixFolder + "\\" + file + "\"", &running, 0);
}

void CompositeUsbInstallThread::RunEepromResetTool()
{
    const AnsiString tool = ProgramFolder() + "EmpiaEpromTool.exe";
    if (FileExists(tool)) {
        int running = 0;
        RunQuotedAndWait(tool, "/s resetEprom " + GetEepromResetWord(), &running, 0);
    }
}

void CompositeUsbInstallThread::RunFirmwareDownloadTool()
{
    AnsiString driverFolder;
    if (!Setting->GetDriverFolderPath(OsCode, &driverFolder)) {
        return;
    }
    const AnsiString tool = driverFolder + "Wdh235_FwDownLoad.exe";
    if (FileExists(tool)) {
        LaunchProcess("\"" + tool + "\"");
    }
}

CompositeUsbUninstallThread::CompositeUsbUninstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting,
                                                         int* needReboot, PcHwStatus* status,
                                                         const CompositeUsbRules& rules)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status), rules_(rules)
{
}

void CompositeUsbUninstallThread::Execute()
{
    if (Terminated()) {
        return;
    }
    PerInfFile* first = Setting->GetInfFile(OsCode, 0);
    if (first == nullptr) {
        return;
    }
    const bool cleanUp = rules_.cleanUpOnVista || !IsVista(OsCode);
    if (cleanUp) {
        const AnsiString firstClass = first->GetClassGuid();
        for (const ClassDriver& entry : ClassDrivers) {
            QInstallDll_removeRegClassGuidDataBaseByDriverName(
                entry.classGuid != nullptr ? entry.classGuid : firstClass.c_str(), entry.driver);
        }
    }

    bool removed = true;  // no audio or video device of the product stays installed
    if (rules_.flatHardwareIdList) {
        const AnsiString path = first->GetInfPath();
        for (int i = 0; i < Setting->GetHardwareIdCount(OsCode); ++i) {
            if (const HARDWARE_ID* id = Setting->GetHardwareIdAt(OsCode, i)) {
                removed = RemoveDevices(path, *id, cleanUp) && removed;
            }
        }
    } else {
        for (int position = 0; position < MaxInfPositions; ++position) {
            PerInfFile* inf = Setting->PeekInfFile(OsCode, position);
            if (inf == nullptr) {
                continue;
            }
            const AnsiString path = inf->GetInfPath();
            for (int i = 0; const HARDWARE_ID* id = inf->GetHardwareIdAt(i); ++i) {
                removed = RemoveDevices(path, *id, cleanUp) && removed;
            }
        }
    }

    std::vector<HARDWARE_ID> records;
    const int count = std::min(Setting->GetHardwareIdCount(OsCode), MaxInfRecords);
    for (int i = 0; i < count; ++i) {
        const HARDWARE_ID* id = Setting->GetHardwareIdAt(OsCode, i);
        records.push_back(id != nullptr ? *id : HARDWARE_ID{});
    }
    ReportProgress("Searching INF files.", 80);
    QInstallDll_DelInfFile(records.data(), int(records.size()));
    ReportProgress("Deleting INF files.", 90);
    QInstallDll_deleteInfFile__ByString("emAudio.sys");
    ReportProgress("Unistall complete", 100);
    Sleep(100);

    if (cleanUp) {
        ReportProgress("Unregistering Driver Service.", 50);
        for (const char* service : DriverServices) {
            QInstallDll_DelServiceRegKey(service);
        }
        ReportProgress("Unregistering Driver Service.", 100);
    }
    if (removed) {
        SetResult(1);
    }
    if (MatchInf(first).VendorId == OemUsbVendorId) {
        *NeedReboot = 1;
    }
}

bool CompositeUsbUninstallThread::RemoveDevices(const AnsiString& infPath, const HARDWARE_ID& id, bool cleanUp)
{
    if (cleanUp) {
        for (const char* category : InterfaceCategories) {
            QInstallDll_removeRegDeviceClass(category, id.VendorId, id.ProductId);
        }
    }
    struct Device {
        int32_t reserved2;
        const char* text;
    };
    const Device devices[] = {{0x1001, "Removing Audio Device driver."},
                              {0x1000, "Removing Video Device driver."},
                              {0, "Removing USB Composite Device driver."}};
    HARDWARE_ID records[3] = {};
    for (int i = 0; i < 3; ++i) {
        records[i].BusType = 1;
        records[i].VendorId = id.VendorId;
        records[i].ProductId = id.ProductId;
        records[i].Reserved2 = devices[i].reserved2;
        ReportProgress(devices[i].text, i * 20);
        QInstallDll_UninstallByID(infPath.c_str(), &records[i], "", false);
    }
    ReportProgress("Check Device status.", 60);
    if (QInstallDll_IsDeviceInstalled(&records[0]) || QInstallDll_IsDeviceInstalled(&records[1])) {
        ShowError(WithProductName(Setting, "Removing %s device driver failed."));
        return false;
    }
    return true;
}
