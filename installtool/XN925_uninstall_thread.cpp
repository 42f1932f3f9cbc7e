#include "XN925_uninstall_thread.h"

#include "InfRemovalSteps.h"
#include "ModuleUsers.h"
#include "WindowsFolder.h"
#include "qInstallDll.h"

namespace {

const char* const FilterFiles[] = {"\\system32\\Cpnotify.ax", "\\system32\\CxTVRate.dll", "\\system32\\colorcvt.ax"};

const ModuleUserRule FilterUsers = {
    {"CXTVRATE.DLL", "CPNOTIFY.AX", "colorcvt.ax"}, "*****Delete TvRating.dll CpNotify.ax Modlule %s*****", true};

const char* const DriverFiles[] = {
    "\\system32\\Drivers\\cxraptor.sys",  "\\system32\\Drivers\\cxraptor.rom",  "\\system32\\Drivers\\apu.rom",
    "\\system32\\Drivers\\makoaudB.rom", "\\system32\\Drivers\\makoaudC.rom", "\\system32\\Drivers\\xc3028.rom"};

}  // namespace

XN925_unInstall::XN925_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void XN925_unInstall::Execute()
{
    ReportProgress("START_PROCESSING", 0);
    Sleep(500);
    for (const char* filter : FilterFiles) {
        UnregisterServer(UnderWindowsFolder(filter));
    }
    KillModuleUsers(FilterUsers);
    Sleep(100);
    for (const char* filter : FilterFiles) {
        QInstallDll_forceDeleteFile(UnderWindowsFolder(filter).c_str());
    }

    if (!RemoveInfSlots(PerInfRemoval, true)) {
        return;
    }

    for (const char* file : DriverFiles) {
        DeleteWindowsFile(file);
    }
    DeleteInstallDllCopy();
    SetNeedReboot(1);
    SetResult(1);
}
