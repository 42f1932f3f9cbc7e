#include "CopyInf_install_thread.h"

#include <vcl/SysUtils.h>

#include "InfSlotWalk.h"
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
    InstallEverySlot({.reenumerateFirst = true,
                      .firstWaitMs = 500,
                      .invalidInfWaitMs = 1000,
                      .install = [this](PerInfFile* inf, const HARDWARE_ID& match) { return InstallInf(inf, match); },
                      .completeWaitMs = 3000,
                      .followsRestart = true});
}

bool CopyInf_install::InstallInf(PerInfFile* inf, HARDWARE_ID record)
{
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
    const bool installed =
        QInstallDll_InstallDevice(MainWindow, &record, inf->GetInfPath().c_str(), NeedReboot, Silent, 0);
    Sleep(3000);
    RefreshDevices();
    return installed;
}
