// The uninstall job of the SetupAPI method for product 842, a composite USB device with a video and
// an audio interface.
#pragma once

#include "CompositeUsbRules.h"

class Hz842_unInstall : public CompositeUsbUninstallThread {
public:
    Hz842_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : CompositeUsbUninstallThread(CreateSuspended, setting, needReboot, status, Hz842Rules)
    {
    }
};
