/*
 * Carries a job's progress and outcome to the main window through the shared InstallStatus record.
 * Posted messages hold the record's address, so the window reads the values current when it
 * handles a message, not a snapshot per post. The constructor resets the record and prepares the
 * system before Execute runs; OnThreadTerminate later sets Done and posts again. Error boxes and
 * device view refreshes pass through Synchronize, whereas file, registry and regsvr32 work runs
 * directly on the calling thread. Steps that need the Windows folder give up quietly when its path
 * comes back empty.
 */
#include "install_Thread.h"

#include <algorithm>
#include <cstring>

#include <shellapi.h>

#include <vcl/Forms.h>
#include <vcl/SysUtils.h>

#include "CloseTvApplications.h"
#include "InfRemovalSteps.h"
#include "Ostools.h"
#include "ParamId.h"
#include "WindowsFolder.h"
#include "qInstallDll.h"

namespace {

constexpr int InstallMethodSetupApi = 3;
// Bounds the slot scan of UninstallAllInfDevices to positions 0 to 9.
constexpr int MaxInfPositions = 10;

// Products whose jobs register the system's MPEG-2 data and PSI filters first.
constexpr int FilterProducts[] = {4681, 836, 743, 301, 302, 461};

const char* const InstallShieldKey = "Software\\Tavikon\\InstllShield_Install";

}  // namespace

InstallThread::InstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int mode, int* needReboot,
                             PcHwStatus* status)
    : TThread(CreateSuspended), Setting(setting), NeedReboot(needReboot), HwStatus(status)
{
    // Either source is enough to make the job silent: the setting below can turn Silent on but
    // never off.
    Silent = status->IsSilent() ? 1 : 0;
    // Must come before the install method is looked up, here and in the destructor, because both
    // pass OsCode.
    OsCode = GetOsCode();
    if (setting->GetString(ParamId::silentMsgDPinst) == "1") {
        Silent = 1;
    }
    if (setting->GetInstallMethod(OsCode) == InstallMethodSetupApi) {
        QInstallDll_LoadDrvMgr();
    }
    const int deviceId = setting->GetInt(ParamId::InstallDriver, 0);
    // The whole record is cleared first, so no text, result or Done mark of an earlier job
    // survives into this one.
    UpdateInstallStatus([&](INSTALL_STATUS& record) {
        record = {};
        record.Mode = mode;
        record.DeviceId = deviceId;
        record.Setting = setting;
    });
    // The thread object must outlive its own run, since the owner waits for it and deletes it.
    FreeOnTerminate = false;
    MainWindow = Application->MainFormHandle;
    form_ = ActiveInstallForm;
    OnTerminate = [this](TThread*) { OnThreadTerminate(); };
    SetNeedReboot(0);
    // Device 302, for example, is in the list and gets both filters registered, while 235 skips
    // them. The return values are ignored, so a failed registration does not stop the job.
    if (std::find(std::begin(FilterProducts), std::end(FilterProducts), deviceId) != std::end(FilterProducts)) {
        RegisterMpeg2Data();
        RegisterPsisRndr();
    }
    CloseTvApplications();
    // This pause runs in the constructor, so it holds up the thread that creates the job, not the
    // worker.
    Sleep(1000);
}

InstallThread::~InstallThread()
{
    // Asks the same question as the constructor to pair the unload with its load, so Setting must
    // still be alive here and give the same install method.
    if (Setting->GetInstallMethod(OsCode) == InstallMethodSetupApi) {
        QInstallDll_UnloadDrvMgr();
    }
}

void InstallThread::ReportProgress(const AnsiString& text, int percent)
{
    UpdateInstallStatus([&](INSTALL_STATUS& record) {
        // Zeroing the buffer and copying at most one byte less than its size keeps the text
        // terminated even when it is cut, and leaves no tail of a longer earlier text.
        std::memset(record.Text, 0, sizeof(record.Text));
        std::strncpy(record.Text, text.c_str(), sizeof(record.Text) - 1);
        record.Progress = percent;
    });
    PostMessageA(MainWindow, WM_INSTALL_THREAD_STATUS, reinterpret_cast<WPARAM>(&InstallStatus), 0);
}

void InstallThread::SetResult(int result)
{
    UpdateInstallStatus([result](INSTALL_STATUS& record) { record.Result = result; });
}

bool InstallThread::SetInstallResult(std::vector<AnsiString> failed)
{
    const std::vector<AnsiString>& refused = Setting->GetRefusedPaths(OsCode);
    // Refused paths count as failures too: with no failed INF but one refused path, the job still
    // ends in the error box.
    failed.insert(failed.end(), refused.begin(), refused.end());
    if (failed.empty()) {
        SetResult(1);
        return true;
    }
    AnsiString names;
    for (const AnsiString& name : failed) {
        names += (names.empty() ? "" : ", ") + name;
    }
    // Result is not written on this path, so it keeps the value it had before the call.
    ShowError("The driver of " + names + " could not be installed.");
    return false;
}

void InstallThread::OnThreadTerminate()
{
    UpdateInstallStatus([](INSTALL_STATUS& record) { record.Done = 1; });
    PostMessageA(MainWindow, WM_INSTALL_THREAD_STATUS, reinterpret_cast<WPARAM>(&InstallStatus), 0);
}

void InstallThread::ShowError(const AnsiString& text)
{
    // The text travels in a member because ShowErrorBox takes no argument; Synchronize returns
    // only after the box is closed, so the next error cannot overwrite it meanwhile.
    errorText_ = text;
    Synchronize([this] { ShowErrorBox(); });
}

void InstallThread::ShowErrorBox()
{
    TopmostOff();
    MessageBoxA(MainWindow, errorText_.c_str(), "Error", MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST);
    TopmostOn();
}

void InstallThread::SyncRefreshDeviceView()
{
    if (form_ != nullptr) {
        form_->RefreshDeviceView();
    }
}

void InstallThread::SyncShowInfHardwareId()
{
    if (form_ != nullptr) {
        form_->ShowInfHardwareId();
    }
}

void InstallThread::TopmostOff()
{
    if (form_ != nullptr) {
        form_->TopmostOff();
    }
}

void InstallThread::TopmostOn()
{
    if (form_ != nullptr) {
        form_->TopmostOn();
    }
}

void InstallThread::RefreshDevices()
{
    QInstallDll_RefreshDevice();
    Synchronize([this] { SyncRefreshDeviceView(); });
}

HARDWARE_ID InstallThread::MatchInf(PerInfFile* inf)
{
    HARDWARE_ID record = {};
    HwStatus->FindBestMatch(inf, &record);
    // Keeps the match on the INF as well as returning it, so callers can test the record;
    // QF468D_install skips its loader stage when VendorId is 0.
    inf->SetMatchedHardwareId(&record);
    return record;
}

bool InstallThread::AskForDevice()
{
    return ShowPrompt(Setting->GetConnectPrompt()) == IDOK;
}

bool InstallThread::AskToUnplug()
{
    return ShowPrompt(Setting->GetDisconnectPrompt()) == IDOK;
}

void InstallThread::SetNeedReboot(int on)
{
    // When the key cannot be created or opened, the flag is silently left as it was.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, InstallShieldKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const char* value = on == 1 ? "1" : "0";
    // The size of 2 covers the digit and its terminating zero, as REG_SZ data requires.
    RegSetValueExA(key, "Need_Reboot", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), 2);
    RegCloseKey(key);
}

bool InstallThread::RegisterServer(const AnsiString& path)
{
    return StartRegsvr32("/s ", path);
}

bool InstallThread::UnregisterServer(const AnsiString& path)
{
    return StartRegsvr32("/U /S ", path);
}

bool InstallThread::StartRegsvr32(const AnsiString& switches, const AnsiString& path)
{
    const AnsiString windows = WindowsFolder();
    if (windows.empty()) {
        return false;
    }
    // The path goes in double quotes: one holding a quote would break out of them.
    if (path.find('"') != AnsiString::npos) {
        OutputDebugStringA(("refused server path " + path).c_str());
        return false;
    }
    // The quotes keep a path with blanks as one argument, and the switches bring their own
    // trailing blank: "/s " and C:\a b.ax give /s "C:\a b.ax".
    const AnsiString parameters = switches + "\"" + path + "\"";
    const AnsiString program = windows + "\\System32\\regsvr32.exe";
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = MainWindow;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    const BOOL started = ShellExecuteExA(&info);
    if (info.hProcess != nullptr) {
        CloseHandle(info.hProcess);  // nobody waits for regsvr32
    }
    // True says only that regsvr32 was launched; whether the server registered itself is not
    // known. ShellExecuteEx reports success with an hInstApp above 32.
    return started && reinterpret_cast<ULONG_PTR>(info.hInstApp) > 32;
}

bool InstallThread::RegisterMpeg2Data()
{
    const AnsiString windows = WindowsFolder();
    return !windows.empty() && RegisterServer(windows + "\\System32\\Mpeg2Data.ax");
}

bool InstallThread::RegisterPsisRndr()
{
    const AnsiString windows = WindowsFolder();
    return !windows.empty() && RegisterServer(windows + "\\System32\\PsisRndr.ax");
}

void InstallThread::DeleteInstallDllCopy()
{
    const int deviceId = Setting->GetInt(ParamId::InstallDriver, 0);
    DeleteWindowsFile("\\system32\\qInstallDll_" + IntToStr(deviceId) + ".dll");
}

void InstallThread::DeleteWindowsFile(const AnsiString& path)
{
    const AnsiString full = UnderWindowsFolder(path);
    if (!full.empty()) {
        DeleteFileA(full.c_str());
    }
}

int InstallThread::ShowPrompt(const AnsiString& text)
{
    TopmostOff();
    const int answer = MessageBoxA(MainWindow, text.c_str(), "Message",
                                   MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
    TopmostOn();
    return answer;
}

bool InstallThread::UninstallAllInfDevices()
{
    bool removed = true;
    for (int position = 0; position < MaxInfPositions; ++position) {
        PerInfFile* inf = Setting->PeekInfFile(-1, position);
        // The first empty position ends the scan, so slots must be filled without gaps.
        if (inf == nullptr) {
            break;
        }
        const AnsiString infPath = inf->GetInfPath();
        for (int i = 0; i < inf->GetHardwareIdCount(); ++i) {
            const HARDWARE_ID* id = inf->GetHardwareIdAt(i);
            if (id == nullptr) {
                break;
            }
            ReportProgress("Removing WDM driver.", 0);
            // RemoveDevice stands left of && so that it still runs after an earlier failure; one
            // false keeps the total false while the remaining devices are tried.
            removed = RemoveDevice(infPath, *id, AnsiString(), AllInfDevicesRemoval) && removed;
        }
    }
    return removed;
}
