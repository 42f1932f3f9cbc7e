#include "Hz468_uninstall_thread.h"

#include "InfRemovalSteps.h"
#include "LoaderDriverFile.h"

Hz468_unInstall::Hz468_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void Hz468_unInstall::Execute()
{
    if (Terminated() || !WaitForUnplug()) {
        return;
    }
    DeleteWindowsFile(LoaderDriverFile);
    if (RemoveInfSlots(PerIdRemoval, false)) {
        SetResult(1);
    }
}
