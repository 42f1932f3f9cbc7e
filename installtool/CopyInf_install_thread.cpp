#include "CopyInf_install_thread.h"

#include <vcl/SysUtils.h>

#include "InfSlotWalk.h"
#include "ParamId.h"
#include "qInstallDll.h"

namespace {

constexpr int CompositeWaitPasses = 4;

}  // namespace

CopyInf_install::CopyInf_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

void CopyInf_install::Execute()
{
    if (Terminated()) {
        return;
    }
    QInstallDll_RefreshDevice();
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
        // An interface of a composite device shows up after its parent: give it a few seconds.
        if (UpperCase(record.HardwareId).find("MI_") != AnsiString::npos) {
            for (int pass = 0; pass < CompositeWaitPasses; ++pass) {
                QInstallDll_RefreshDevice();
                HwStatus->Refresh();  // the list is a snapshot: look at the devices again
                if (HwStatus->IsCompositePresent(record)) {
                    break;
                }
                Sleep(1000);
            }
        }
        Synchronize([this] { SyncShowInfHardwareId(); });
        QInstallDll_InstallDevice(MainWindow, &record, inf->GetInfPath().c_str(), NeedReboot, Silent, 0);
        Sleep(3000);
        QInstallDll_RefreshDevice();
        Synchronize([this] { SyncRefreshDeviceView(); });
    }

    ReportProgress("Waiting....", 90);
    SetResult(1);
    Sleep(3000);
    ReportProgress("Install Complete", 100);
    if (Setting->GetString(ParamId::qInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
}
