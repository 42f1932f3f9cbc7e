#include "Hz759_uninstall_thread.h"

#include "ModuleUsers.h"
#include "ParamId.h"
#include "WindowsFolder.h"
#include "qInstallDll.h"

namespace {

const char* const FilterFiles[] = {"\\system32\\Cpnotify.ax", "\\system32\\TVRating.dll"};

const ModuleUserRule FilterUsers = {
    {"TVRATING.DLL", "CPNOTIFY.AX"}, "*****Delete TvRating.dll CpNotify.ax Modlule %s*****", true};

const char* const DriverFiles[] = {"\\system32\\Drivers\\R4usbwdm.sys", "\\system32\\Drivers\\Xc3028.rom"};

void ForceDeleteFilters()
{
    for (const char* filter : FilterFiles) {
        QInstallDll_forceDeleteFile(UnderWindowsFolder(filter).c_str());
    }
}

}  // namespace

Hz759_unInstall::Hz759_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                 PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void Hz759_unInstall::Execute()
{
    if (Terminated()) {
        return;
    }
    for (const char* filter : FilterFiles) {
        UnregisterServer(UnderWindowsFolder(filter));
    }
    KillModuleUsers(FilterUsers);
    Sleep(100);
    ForceDeleteFilters();
    const bool removed = UninstallAllInfDevices();
    for (const char* file : DriverFiles) {
        DeleteWindowsFile(file);
    }
    QInstallDll_DelServiceRegKey("uMerge");
    if (Setting->GetString(ParamId::qUnInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
    ForceDeleteFilters();
    DeleteInstallDllCopy();
    SetNeedReboot(1);
    if (removed) {
        SetResult(1);
    }
}
