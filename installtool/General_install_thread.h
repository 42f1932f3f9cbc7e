// Install job of the SetupAPI method for product 536: installs each INF slot of the running Windows
// through the service library, one after the other.
#pragma once

#include "install_Thread.h"

class General_install : public InstallThread {
public:
    General_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
};
