#include "MsiInstall_Thread.h"

#include "InfSlotWalk.h"
#include "MsiPackages.h"

MsiInstall_Thread::MsiInstall_Thread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                     PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

void MsiInstall_Thread::Execute()
{
    if (Terminated()) {
        return;
    }
    InstallEverySlot({.reenumerateFirst = false,
                      .firstWaitMs = 500,
                      .invalidInfWaitMs = 1000,
                      .install =
                          [this](PerInfFile* inf, const HARDWARE_ID&) {
                              const bool installed =
                                  RunMsiexecForPackages(inf->GetInfPath(), "/i", Silent != 0, NeedReboot);
                              Sleep(1000);
                              Synchronize([this] { SyncRefreshDeviceView(); });
                              return installed;
                          },
                      .completeWaitMs = 1000,
                      .followsRestart = true});
}
