#include "PlugAndInstallThread.h"

#include "ParamId.h"
#include "qInstallDll.h"

PlugAndInstallThread::PlugAndInstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                           PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

void PlugAndInstallThread::LookForProduct()
{
    if (!HwStatus->IsProductPresent(Setting)) {
        RefreshDevices();
    }
}

void PlugAndInstallThread::RemoveOldDrivers(PerInfFile* inf)
{
    const AnsiString path = inf->GetInfPath();
    for (int i = 0; i < inf->GetHardwareIdCount(); ++i) {
        const HARDWARE_ID* id = inf->GetHardwareIdAt(i);
        if (id == nullptr) {
            break;
        }
        QInstallDll_UninstallByID(path.c_str(), id, "", false);
        QInstallDll_DelInfFile(id, 1);
    }
}

void PlugAndInstallThread::InstallMatch(PerInfFile* inf, HARDWARE_ID& record)
{
    if (!QInstallDll_InstallDevice(MainWindow, &record, inf->GetInfPath().c_str(), NeedReboot, Silent, 0)) {
        failed_.push_back(ExtractFileName(inf->GetInfPath()));
    }
}

bool PlugAndInstallThread::HasInfSlots(int count)
{
    for (int position = 0; position < count; ++position) {
        if (Setting->PeekInfFile(OsCode, position) == nullptr) {
            ShowError("Installing " + Setting->GetString(ParamId::OemProductName) + " failed: INF file " +
                      IntToStr(position + 1) + " of " + IntToStr(count) + " is missing for this Windows version.");
            return false;
        }
    }
    return true;
}

void PlugAndInstallThread::ReportInstalled()
{
    if (SetInstallResult(failed_)) {
        ReportProgress("Install INF files completely.", 100);
    }
}
