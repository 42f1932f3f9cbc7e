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

    int filled = 0;
    std::vector<AnsiString> failed;  // the INF files that are missing or whose install failed
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->GetInfFile(OsCode, i);
        if (inf == nullptr) {
            continue;
        }
        ++filled;
        if (how.beforeReport) {
            how.beforeReport(inf);
        }
        ReportProgress(InstallLine(inf), SlotPercent(i));
        if (!inf->IsValid()) {
            Sleep(how.invalidInfWaitMs);
            failed.push_back(ExtractFileName(inf->GetInfPath()));
            continue;
        }
        if (!how.install(inf, MatchInf(inf))) {
            failed.push_back(ExtractFileName(inf->GetInfPath()));
        }
    }

    ReportProgress("Waiting....", 90);
    if (filled == 0 && Setting->GetRefusedPaths(OsCode).empty()) {
        ShowError(NoInfFileText);
    } else {
        SetInstallResult(failed);
    }
    Sleep(how.completeWaitMs);
    ReportProgress("Install Complete", 100);
    if (how.followsRestart && Setting->GetString(ParamId::qInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
}
