#include "Qf926_uninstall_thread.h"

#include "InfRemovalSteps.h"
#include "ModuleUsers.h"
#include "qInstallDll.h"

namespace {

const char* const DriverService = "NTR5238";

const ModuleUserRule DriverUsers = {
    {"KSWDMCAP.AX", "KSTVTUNE.AX", "NTR5238"}, "*****Delete KSWDMCAP.AX KSTVTUNE.ax Modlule %s*****", true};

}  // namespace

Qf926_unInstall::Qf926_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void Qf926_unInstall::Execute()
{
    if (Terminated()) {
        return;
    }
    if (HwStatus->IsProductPresent(Setting) == 1) {
        QInstallDll_StopService(DriverService);
    }
    DeleteWindowsFile("\\system32\\drivers\\ntr5238.sys");
    if (!RemoveInfSlots(PerIdRemoval, true)) {
        return;
    }
    QInstallDll_StopService(DriverService);
    KillModuleUsers(DriverUsers);
    DeleteWindowsFile("\\system32\\drivers\\NTR5238.sys");
    QInstallDll_DelServiceRegKey(DriverService);
    SetResult(1);
}
