// The base of every install and uninstall job: a worker thread that reports to the main window
// through the status record (InstallStatus.h), shows error boxes on the main thread, and offers the
// operations the product threads share.
//
//     class CopyInf_install : public InstallThread {
//     public:
//         CopyInf_install(bool suspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
//             : InstallThread(suspended, setting, InstallModeInstall, needReboot, status) {}
//     protected:
//         void Execute() override { ReportProgress("Install ...", 15); ...; SetResult(1); }
//     };
//
// Made on the main thread; the worker starts once the constructors have run. After Execute the
// main thread marks the record done and posts it once more; the owner then terminates, waits for
// and deletes the thread (delete it only after WaitFor: the destructor unloads the library's
// driver manager).
#pragma once

#include <vector>

#include <windows.h>

#include <vcl/Thread.h>

#include "ApDrvInstall_HwSetting.h"
#include "IInstallForm.h"
#include "InstallStatus.h"
#include "PcHwStatus.h"

struct InfRemovalVariant;
struct SlotInstall;

class InstallThread : public TThread {
public:
    // mode: InstallModeInstall or InstallModeUninstall. The setting, the restart flag and the
    // device list stay the caller's.
    InstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int mode, int* needReboot,
                  PcHwStatus* status);
    ~InstallThread() override;

protected:
    // Worker: the text (cut to 255 characters) and the per cent go to the record, which is posted.
    void ReportProgress(const AnsiString& text, int percent);
    // Worker: the "Error" box on the main thread; returns when it is closed.
    void ShowError(const AnsiString& text);
    // Worker: the job's outcome in the record (1 success).
    void SetResult(int result);
    // Worker: an install's outcome from the INF files whose driver could not be installed, with
    // the running version's refused driver folder and INF names: success when there are none,
    // else the error box naming them. True on success.
    bool SetInstallResult(std::vector<AnsiString> failed);

    // Main thread, through Synchronize: the main window's device view and matched-id line.
    void SyncRefreshDeviceView();
    void SyncShowInfHardwareId();
    // Around the threads' own message boxes.
    void TopmostOff();
    void TopmostOn();

    // Worker: re-enumerates the devices and refreshes the main window's view.
    void RefreshDevices();
    // Worker: the INF's best match, stored on the INF for the main window's hardware-id line.
    HARDWARE_ID MatchInf(PerInfFile* inf);
    // Worker: the product's connect prompt; true when the user pressed OK.
    bool AskForDevice();
    // Worker: the product's unplug prompt; true when the user pressed OK.
    bool AskToUnplug();

    // Need_Reboot under HKLM\Software\Tavikon\InstllShield_Install: "1" for 1, else "0".
    void SetNeedReboot(int on);
    // Start regsvr32 of the system folder for the server file, hidden, without waiting; true when
    // it started.
    bool RegisterServer(const AnsiString& path);
    bool UnregisterServer(const AnsiString& path);
    bool RegisterMpeg2Data();
    bool RegisterPsisRndr();
    // Deletes the system folder's qInstallDll_<device id>.dll; a missing file is no error.
    void DeleteInstallDllCopy();
    // Plain delete of a file under the Windows folder ("\system32\drivers\x.sys"); failures ignored.
    void DeleteWindowsFile(const AnsiString& path);
    // Worker: removes the device of every hardware id of the running Windows version's INF files,
    // and their INF copies once the device is gone. False when a device stays installed.
    bool UninstallAllInfDevices();
    // Worker: the slot-by-slot install walk over the running Windows version's INF slots.
    void InstallEverySlot(const SlotInstall& how);
    // Worker: the removal steps of the variant for one INF; an INF without a file is passed over.
    // False when a device of it stays installed.
    bool RunInfRemovalSteps(PerInfFile* inf, const InfRemovalVariant& variant);
    // Worker: removes the record's device and, once it is gone, the INF copies that name it;
    // false when the device stays installed.
    bool RemoveDevice(const AnsiString& infPath, const HARDWARE_ID& record, const AnsiString& service,
                      const InfRemovalVariant& variant);
    // Worker: the removal steps for the filled INF slots of the running Windows, in slot order,
    // taken as the current INF when asked; false at the first whose INF file is missing or whose
    // device stays installed, and the later slots are left alone.
    bool RemoveInfSlots(const InfRemovalVariant& variant, bool makeCurrent);
    // Worker: removes the device of each of the INF's hardware ids (of those its filter names, when
    // asked) and the INF copies that name it, whatever the outcome; no reports.
    void RemoveInfDrivers(PerInfFile* inf, bool onlyFilterIds);
    // Worker: asks the user to unplug the product while it is present; false when the user cancels.
    bool WaitForUnplug();

    HWND MainWindow;
    ApDrvInstall_HwSetting* Setting;
    int* NeedReboot;
    PcHwStatus* HwStatus;
    int Silent;  // 1 for "/s" or silentMsgDPinst "1": outside installers run silent
    int OsCode;

private:
    friend class PlugInWait;

    void OnThreadTerminate();
    void ShowErrorBox();
    // A prompt, caption "Message", OK and Cancel, with the main window out of the topmost band
    // while it is open; the button pressed.
    int ShowPrompt(const AnsiString& text);
    bool StartRegsvr32(const AnsiString& switches, const AnsiString& path);

    AnsiString errorText_;
    IInstallForm* form_;
};
