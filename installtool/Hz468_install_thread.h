// Install jobs of the SetupAPI method for products 301 and 461: the loader driver of INF slot 0 once
// the device is plugged in, then, when the device has come back under its second identity, the
// driver of INF slot 1.
#pragma once

#include "PlugAndInstallThread.h"

class Hz468_install : public PlugAndInstallThread {
public:
    Hz468_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;
    // Both stages; the wait before the second stage's install is `settleMs` longer.
    void InstallTwoStages(DWORD settleMs);
};
