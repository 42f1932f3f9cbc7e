// Uninstall job of the SetupAPI method for product 301: asks for the device to be unplugged,
// deletes its loader driver file and removes every hardware id of each INF slot.
#pragma once

#include "install_Thread.h"

class Hz468_unInstall : public InstallThread {
public:
    Hz468_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
