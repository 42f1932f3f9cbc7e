// Install job of the SetupAPI method for product 461: the two stages of product 301, with two
// seconds more for the device to settle before the second.
#pragma once

#include "Hz468_install_thread.h"

class Qf461_install : public Hz468_install {
public:
    Qf461_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : Hz468_install(CreateSuspended, setting, needReboot, status)
    {
    }

protected:
    void Execute() override { InstallTwoStages(2000); }
};
