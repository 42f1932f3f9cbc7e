// The install job of the products whose video (MI_00) and audio (MI_01) interfaces sit behind one
// composite USB device: a Windows version gate (with a hotfix on XP SP1), the video driver of INF
// slot 0, the audio driver of INF slot 1, then the product's tool. The products differ in a few
// rules.
#pragma once

#include "install_Thread.h"

struct CompositeUsbRules {
    bool anyNt6;                  // every NT 6.x passes the version gate, not only 6.0
    bool exceptionFor2883;        // an id holding "2883" without "MI_" stays as it is
    bool emptyAudioIdSucceeds;    // an empty audio match installs nothing and counts as success
    bool systemAudioInfOnVista;   // the system's USB audio INF on Vista too
    bool cleanUpOnVista;          // the uninstall's class, interface and service clean-up on Vista too
    bool flatHardwareIdList;      // the uninstall walks the version's id list with INF slot 0's path
    bool firmwareTool;            // the firmware download tool after the install, else the EEPROM reset tool
};

class CompositeUsbInstallThread : public InstallThread {
public:
    CompositeUsbInstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                              PcHwStatus* status, const CompositeUsbRules& rules);

protected:
    void Execute() override;

private:
    // The version gate; false, after the error box, when the job must end.
    bool PassesVersionGate(const OSVERSIONINFOEXA& version, const HARDWARE_ID& video);
    bool InstallVideoInterface(PerInfFile* inf);
    bool InstallAudioInterface(PerInfFile* inf);
    // Matches the INF and installs it for the interface `mi` ("MI_00") of its matched id.
    bool InstallInterface(PerInfFile* inf, const char* mi);
    bool IsHotfixInstalled(const AnsiString& name);
    void RunHotfixInstaller();
    void RunEepromResetTool();
    void RunFirmwareDownloadTool();

    const CompositeUsbRules& rules_;
};

// Uninstall job of the same products: cleans the device's class and interface registry entries,
// removes the audio, video and composite devices for every hardware id, the INF copies and the
// drivers' services.
class CompositeUsbUninstallThread : public InstallThread {
public:
    CompositeUsbUninstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                PcHwStatus* status, const CompositeUsbRules& rules);

protected:
    void Execute() override;

private:
    // The three devices of one hardware id go; the error box when the audio or video device stays.
    // False, after the error box, when the audio or the video device stays installed.
    bool RemoveDevices(const AnsiString& infPath, const HARDWARE_ID& id, bool cleanUp);

    const CompositeUsbRules& rules_;
};
