/*
 * Chooses between one and two install stages by whether INF slot 1 is filled. Both paths look for
 * the product and delete the old adapter files before installing, so that the final match is taken
 * from the settled device. ReportInstalled closes each completed path.
 */
#include "qf468d_install_thread.h"

#include "PlugInWait.h"

QF468D_install::QF468D_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                               PcHwStatus* status)
    : PlugAndInstallThread(CreateSuspended, setting, needReboot, status)
{
}

void QF468D_install::Execute()
{
    if (Terminated()) {
        return;
    }
    if (Setting->GetInfFile(OsCode, 1) != nullptr) {
        InstallTwoStage();
    } else {
        InstallOneStage();
    }
}

void QF468D_install::DeleteAdapterDriverFiles()
{
    DeleteWindowsFile("\\system32\\drivers\\ntrload2.sys");
    DeleteWindowsFile("\\system32\\drivers\\ntrbda2.sys");
}

void QF468D_install::InstallOneStage()
{
    if (Terminated()) {
        return;
    }
    LookForProduct();
    // Checked before anything is deleted, and it guards the use of slot 0 below.
    if (!HasInfSlots(1)) {
        return;
    }
    DeleteAdapterDriverFiles();
    PerInfFile* inf = Setting->GetInfFile(OsCode, 0);
    HARDWARE_ID record = PlugInWait(*this).Settle(inf);
    Sleep(3000);
    inf->SetMatchedHardwareId(&record);
    InstallMatch(inf, record);
    ReportInstalled();
}

void QF468D_install::InstallTwoStage()
{
    if (Terminated()) {
        return;
    }
    LookForProduct();
    PerInfFile* loader = Setting->GetInfFile(OsCode, 0);
    RemoveOldDrivers(loader);
    DeleteAdapterDriverFiles();
    // Taken before the wait, so it describes the device as it was before the loader stage.
    HARDWARE_ID record = MatchInf(loader);
    PlugInWait wait(*this);
    // A failed wait marks the thread terminated and leaves without ReportInstalled.
    if (!wait.ForFirstTwoInfs()) {
        Terminate();
        return;
    }
    // With VendorId 0 there is no loader match, so the job goes straight to the second INF.
    if (record.VendorId != 0) {
        InstallMatch(loader, record);
        Sleep(3000);
    }
    PerInfFile* driver = Setting->GetInfFile(OsCode, 1);
    HARDWARE_ID settled = wait.Settle(driver);
    Sleep(3000);
    driver->SetMatchedHardwareId(&settled);
    InstallMatch(driver, settled);
    ReportInstalled();
}
