// The install job of the SetupAPI method for product 842, a composite USB device with a video and
// an audio interface.
#pragma once

#include "CompositeUsbRules.h"

class Hz842_install : public CompositeUsbInstallThread {
public:
    Hz842_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : CompositeUsbInstallThread(CreateSuspended, setting, needReboot, status, Hz842Rules)
    {
    }
};
