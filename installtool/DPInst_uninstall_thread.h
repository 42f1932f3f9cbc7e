// Uninstall job of the DPInst method: DPInst of each INF slot's folder removes the slot's package.
#pragma once

#include "install_Thread.h"

class DPInst_unInstall : public InstallThread {
public:
    DPInst_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
