// Uninstall job of the SetupAPI method for product 461: asks for the device to be unplugged,
// deletes its loader driver file and removes the devices of its INF files.
#pragma once

#include "install_Thread.h"

class Qf461_unInstall : public InstallThread {
public:
    Qf461_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
