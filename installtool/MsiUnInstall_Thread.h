// Uninstall job of the Windows Installer method: msiexec removes the packages beside each INF slot.
#pragma once

#include "install_Thread.h"

class MsiUninstall_Thread : public InstallThread {
public:
    MsiUninstall_Thread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
