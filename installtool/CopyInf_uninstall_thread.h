// Uninstall job of the SetupAPI method for products without a thread of their own: removes the
// device and the INF copies of each slot of the running Windows version and, for the products of
// the USB DVB-T adapter (hardware id 302), the adapter's drivers, services and staged INF.
#pragma once

#include "install_Thread.h"

class CopyInf_unInstall : public InstallThread {
public:
    CopyInf_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;

private:
    void CleanUpAdapter();
};
