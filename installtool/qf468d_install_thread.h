// Install job of the SetupAPI method for product 302: removes the adapter's loader and BDA driver
// files, then installs INF slot 0 and, when the product has one, INF slot 1 after the device has
// come back under its second identity.
#pragma once

#include "PlugAndInstallThread.h"

class QF468D_install : public PlugAndInstallThread {
public:
    QF468D_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;

private:
    void InstallOneStage();
    void InstallTwoStage();
    void DeleteAdapterDriverFiles();
};
