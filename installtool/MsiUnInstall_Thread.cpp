#include "MsiUnInstall_Thread.h"

#include "InfSlotWalk.h"
#include "MsiPackages.h"
#include "ParamId.h"

MsiUninstall_Thread::MsiUninstall_Thread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                         PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void MsiUninstall_Thread::Execute()
{
    ReportProgress("START_PROCESSING", 0);
    Sleep(500);
    bool removed = true;
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->PeekInfFile(OsCode, i);
        if (inf == nullptr || !inf->IsValid()) {
            continue;
        }
        removed = RunMsiexecForPackages(inf->GetInfPath(), "/x", Silent != 0, NeedReboot) && removed;
    }
    if (Setting->GetString(ParamId::qUnInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
    SetNeedReboot(1);
    if (removed) {
        SetResult(1);
    }
}
