// Uninstall job of the SetupAPI method for the products 481, 846, 926 and 7451: stops and removes
// the driver service NTR5238 and its file, and removes every hardware id of each INF slot.
#pragma once

#include "install_Thread.h"

class Qf926_unInstall : public InstallThread {
public:
    Qf926_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
