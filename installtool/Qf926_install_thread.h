// Install job of the SetupAPI method for the products 481, 846, 926 and 7451: removes the old drivers
// of INF slot 0, waits for any of the product's devices, then installs INF slots 0 to 4 one by one,
// each once its device has settled.
#pragma once

#include "install_Thread.h"

class Qf926_install : public InstallThread {
public:
    Qf926_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
