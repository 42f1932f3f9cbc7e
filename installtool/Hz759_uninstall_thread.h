// Uninstall job of the SetupAPI method for product 7591: unregisters and deletes its filters after
// ending the processes that use them, removes the devices of its INF files, its driver and
// firmware files and its merge service.
#pragma once

#include "install_Thread.h"

class Hz759_unInstall : public InstallThread {
public:
    Hz759_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
