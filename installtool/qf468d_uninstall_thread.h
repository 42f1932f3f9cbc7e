// Uninstall job of the SetupAPI method for the USB DVB-T adapter (product 302): asks for the
// adapter to be unplugged, deletes its loader and driver files, removes the devices of its INF
// files and the per-device copy of the service library.
#pragma once

#include "install_Thread.h"

class QF468D_unInstall : public InstallThread {
public:
    QF468D_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

    // 1: the user is asked to unplug a present adapter first.
    int AskToUnplugFirst;

protected:
    void Execute() override;
};
