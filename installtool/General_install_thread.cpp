#include "General_install_thread.h"

#include "InfSlotWalk.h"
#include "qInstallDll.h"

General_install::General_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

void General_install::Execute()
{
    if (Terminated()) {
        return;
    }
    InstallEverySlot({.reenumerateFirst = true,
                      .firstWaitMs = 0,
                      .invalidInfWaitMs = 500,
                      .install =
                          [this](PerInfFile* inf, HARDWARE_ID match) {
                              const bool installed = QInstallDll_InstallDevice(
                                  MainWindow, &match, inf->GetInfPath().c_str(), NeedReboot, Silent, 0);
                              Sleep(3000);
                              RefreshDevices();
                              return installed;
                          },
                      .completeWaitMs = 3000,
                      .followsRestart = false});
}
