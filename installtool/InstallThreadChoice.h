// Which install or uninstall thread a job runs: by the product's install method on the running
// Windows and, for the SetupAPI method, by the product's device id.
#pragma once

#include "install_Thread.h"

enum class InstallThreadClass {
    None,
    CopyInf_install,
    CopyInf_unInstall,
    DPInstThread,
    DPInst_unInstall,
    MsiInstall_Thread,
    MsiUninstall_Thread,
    Wdh235_install,
    Wdh235_unInstall,
    Hz842_install,
    Hz842_unInstall,
    Hz468_install,
    Hz468_unInstall,
    QF468D_install,
    QF468D_unInstall,
    Qf461_install,
    Qf461_unInstall,
    Qf926_install,
    Qf926_unInstall,
    General_install,
    XN925_unInstall,
    Hz759_unInstall,
};

// Install methods of the settings.
inline constexpr int InstallMethodDPInst = 1;
inline constexpr int InstallMethodMsi = 2;
inline constexpr int InstallMethodSetupApi = 3;

// mode: InstallModeInstall or InstallModeUninstall. None for an unknown install method.
InstallThreadClass ChooseInstallThread(int installMethod, int deviceId, int mode);

// Makes the thread, running; null for None and for a product thread this build does not have.
InstallThread* CreateInstallThread(InstallThreadClass threadClass, ApDrvInstall_HwSetting* setting, int* needReboot,
                                   PcHwStatus* status);
