// The install job of the SetupAPI method for product 235, a composite USB device with a video and
// an audio interface.
#pragma once

#include "CompositeUsbRules.h"

class Wdh235_install : public CompositeUsbInstallThread {
public:
    Wdh235_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : CompositeUsbInstallThread(CreateSuspended, setting, needReboot, status, Wdh235Rules)
    {
    }
};
