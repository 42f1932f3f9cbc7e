#include "DPInst_uninstall_thread.h"

#include <vcl/SysUtils.h>

#include "DPInstProgram.h"
#include "InfSlotWalk.h"
#include "ParamId.h"

DPInst_unInstall::DPInst_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                   PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void DPInst_unInstall::Execute()
{
    ReportProgress("START_PROCESSING", 0);
    Sleep(500);
    bool removed = true;  // every package DPInst was given left without a failure
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->PeekInfFile(OsCode, i);
        if (inf == nullptr) {
            continue;
        }
        const AnsiString infPath = inf->GetInfPath();
        const AnsiString dpinst = FindDPInstProgram(ExtractFilePath(infPath), OsCode);
        if (dpinst.empty()) {
            MessageBoxA(nullptr, "Can't find DPInst.exe", "Can't find DPInst.exe", MB_OK);
            return;
        }
        if (!IsQuotablePath(infPath)) {
            removed = false;
            continue;
        }
        AnsiString arguments = "/u \"" + infPath + "\" /d";
        if (Silent) {
            arguments = "/sw " + arguments;
        }
        removed = RunDPInst(dpinst, arguments, NeedReboot) && removed;
    }
    if (Setting->GetString(ParamId::qUnInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
    SetNeedReboot(1);
    if (removed) {
        SetResult(1);
    }
}
