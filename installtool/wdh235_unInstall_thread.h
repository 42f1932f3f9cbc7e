// The uninstall job of the SetupAPI method for product 235, a composite USB device with a video and
// an audio interface.
#pragma once

#include "CompositeUsbRules.h"

class Wdh235_unInstall : public CompositeUsbUninstallThread {
public:
    Wdh235_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : CompositeUsbUninstallThread(CreateSuspended, setting, needReboot, status, Wdh235Rules)
    {
    }
};
