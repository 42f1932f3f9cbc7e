#include "Qf926_install_thread.h"

#include "InfSlotWalk.h"
#include "PlugInWait.h"
#include "qInstallDll.h"

namespace {

constexpr int InstalledSlots = 5;

}  // namespace

Qf926_install::Qf926_install(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                             PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

void Qf926_install::Execute()
{
    if (Terminated()) {
        return;
    }
    if (!HwStatus->IsProductPresent(Setting)) {
        RefreshDevices();
    }
    PerInfFile* first = Setting->GetInfFile(OsCode, 0);
    if (first == nullptr) {
        ShowError(NoInfFileText);
        return;
    }
    RemoveInfDrivers(first, true);

    PlugInWait wait(*this);
    if (!wait.ForAnyInfSlot()) {
        Terminate();
        return;
    }
    std::vector<AnsiString> failed;  // the INF files that are missing or whose install failed
    for (int j = 0; j < InstalledSlots; ++j) {
        PerInfFile* inf = Setting->GetInfFile(OsCode, j);
        if (inf == nullptr || !inf->IsValid()) {
            if (inf != nullptr) {
                failed.push_back(ExtractFileName(inf->GetInfPath()));
            }
            Sleep(500);
            ReportProgress("Waiting...", j * 20);
            continue;
        }
        ReportProgress(InstallLine(inf), j * 20);
        HARDWARE_ID record = wait.Settle(inf);
        inf->SetMatchedHardwareId(&record);
        if (!QInstallDll_InstallDevice(MainWindow, &record, inf->GetInfPath().c_str(), NeedReboot, Silent, 0)) {
            failed.push_back(ExtractFileName(inf->GetInfPath()));
        }
    }
    if (SetInstallResult(failed)) {
        ReportProgress("Install INF files completely.", 100);
    }
}
