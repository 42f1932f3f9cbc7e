// Uninstall job of the SetupAPI method for the products 814, 925, 536 and 914: unregisters and
// deletes their filters after ending the processes that use them, removes the device of each INF
// slot with its staged and copied INF files, then the driver and ROM files.
#pragma once

#include "install_Thread.h"

class XN925_unInstall : public InstallThread {
public:
    XN925_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
