/*
 * Cancelling the unplug prompt ends the job before anything is deleted; once past it, success is
 * recorded only if every device removal succeeds.
 */
#include "qf461_uninstall_thread.h"

#include "LoaderDriverFile.h"

Qf461_unInstall::Qf461_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void Qf461_unInstall::Execute()
{
    if (Terminated() || !WaitForUnplug()) {
        return;
    }
    DeleteWindowsFile(LoaderDriverFile);
    if (UninstallAllInfDevices()) {
        SetResult(1);
    }
}
