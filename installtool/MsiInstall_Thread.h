// Install job of the Windows Installer method: msiexec installs the packages beside each INF slot.
#pragma once

#include "install_Thread.h"

class MsiInstall_Thread : public InstallThread {
public:
    MsiInstall_Thread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
