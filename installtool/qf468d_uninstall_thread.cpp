/*
 * Deletes driver files first, then removes devices, and records success last. Cancelling the
 * unplug prompt leaves everything in place.
 */
#include "qf468d_uninstall_thread.h"

#include "AdapterDriverFiles.h"

QF468D_unInstall::QF468D_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                   PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status),
      AskToUnplugFirst(1)
{
}

void QF468D_unInstall::Execute()
{
    if (Terminated()) {
        return;
    }
    if (AskToUnplugFirst == 1 && !WaitForUnplug()) {
        return;
    }
    Sleep(1500);
    for (const char* file : AdapterDriverFiles) {
        DeleteWindowsFile(file);
    }
    // The outcome is held back so that the library copy is deleted even when a device stays
    // installed.
    const bool removed = UninstallAllInfDevices();
    DeleteInstallDllCopy();
    if (removed) {
        SetResult(1);
    }
}
