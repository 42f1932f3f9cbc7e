// Install job of the SetupAPI method for products without a thread of their own: installs the INF
// of each slot of the running Windows version through the service library.
#pragma once

#include "install_Thread.h"

class CopyInf_install : public InstallThread {
public:
    CopyInf_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;

private:
    // A valid INF with its match: waits for a composite device's interface, then installs; false when
    // the install failed.
    bool InstallInf(PerInfFile* inf, HARDWARE_ID record);
};
