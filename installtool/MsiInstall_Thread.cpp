#include "MsiInstall_Thread.h"

#include "InfSlotWalk.h"
#include "MsiPackages.h"
#include "ParamId.h"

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
    Synchronize([this] { SyncRefreshDeviceView(); });
    Sleep(500);

    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->GetInfFile(OsCode, i);
        if (inf == nullptr) {
            continue;
        }
        ReportProgress(InstallLine(inf), SlotPercent(i));
        if (!inf->IsValid()) {
            Sleep(1000);
            continue;
        }
        HARDWARE_ID record = {};
        HwStatus->FindBestMatch(inf, &record);
        inf->SetMatchedHardwareId(&record);
        RunMsiexecForPackages(inf->GetInfPath(), "/i", Silent != 0);
        Sleep(1000);
        Synchronize([this] { SyncRefreshDeviceView(); });
    }

    ReportProgress("Waiting....", 90);
    SetResult(1);
    Sleep(1000);
    ReportProgress("Install Complete", 100);
    if (Setting->GetString(ParamId::qInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
}
