#include "Hz468_install_thread.h"

#include "PlugInWait.h"

Hz468_install::Hz468_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                             PcHwStatus* status)
    : PlugAndInstallThread(CreateSuspended, setting, needReboot, status)
{
}

void Hz468_install::Execute()
{
    InstallTwoStages(0);
}

void Hz468_install::InstallTwoStages(DWORD settleMs)
{
    if (Terminated()) {
        return;
    }
    LookForProduct();
    if (!HasInfSlots(2)) {
        return;
    }
    PerInfFile* loader = Setting->GetInfFile(OsCode, 0);
    RemoveOldDrivers(loader);
    PlugInWait wait(*this);
    if (!wait.ForInf(loader)) {
        Terminate();
        return;
    }
    HARDWARE_ID record = MatchInf(loader);
    InstallMatch(loader, record);
    Sleep(3000);

    PerInfFile* driver = Setting->GetInfFile(OsCode, 1);
    HARDWARE_ID settled = wait.Settle(driver);
    Sleep(settleMs);
    driver->SetMatchedHardwareId(&settled);
    InstallMatch(driver, settled);
    ReportInstalled();
}
