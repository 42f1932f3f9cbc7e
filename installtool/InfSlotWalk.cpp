#include "InfSlotWalk.h"

#include "ParamId.h"
#include "install_Thread.h"
#include "qInstallDll.h"

void InstallThread::InstallEverySlot(const SlotInstall& how)
{
    if (how.reenumerateFirst) {
        QInstallDll_RefreshDevice();
    }
    Synchronize([this] { SyncRefreshDeviceView(); });
    if (how.firstWaitMs > 0) {
        Sleep(how.firstWaitMs);
    }

    AnsiString failed;  // the INF files whose install failed
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->GetInfFile(OsCode, i);
        if (inf == nullptr) {
            continue;
        }
        if (how.beforeReport) {
            how.beforeReport(inf);
        }
        ReportProgress(InstallLine(inf), SlotPercent(i));
        if (!inf->IsValid()) {
            Sleep(how.invalidInfWaitMs);
            continue;
        }
        if (!how.install(inf, MatchInf(inf))) {
            failed += (failed.empty() ? "" : ", ") + ExtractFileName(inf->GetInfPath());
        }
    }

    ReportProgress("Waiting....", 90);
    if (failed.empty()) {
        SetResult(1);
    } else {
        ShowError("The driver of " + failed + " could not be installed.");
    }
    Sleep(how.completeWaitMs);
    ReportProgress("Install Complete", 100);
    if (how.followsRestart && Setting->GetString(ParamId::qInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
}
