#include "CopyInf_uninstall_thread.h"

#include <cstdio>

#include <vcl/SysUtils.h>

#include "AdapterDriverFiles.h"
#include "InfRemovalSteps.h"
#include "InfSlotWalk.h"
#include "ModuleUsers.h"
#include "ParamId.h"
#include "qInstallDll.h"

namespace {

// Products of the USB DVB-T adapter.
constexpr int AdapterHardwareId = 302;

// The adapter's USB bridge before its firmware is loaded.
constexpr int32_t AdapterColdVendorId = 0x1209;
constexpr int32_t AdapterColdProductId = 0x0001;

HARDWARE_ID MakeAdapterColdHardwareId()
{
    HARDWARE_ID record = {};
    record.BusType = HwBusUsb;
    const AnsiString text = "USB\\VID_" + IntToHex(AdapterColdVendorId, 4) + "&PID_" + IntToHex(AdapterColdProductId, 4);
    std::snprintf(record.HardwareId, sizeof(record.HardwareId), "%s", text.c_str());
    record.VendorId = AdapterColdVendorId;
    record.ProductId = AdapterColdProductId;
    return record;
}

const HARDWARE_ID AdapterColdHardwareId = MakeAdapterColdHardwareId();

// Users of the adapter's capture and tuner filters and of its driver.
const ModuleUserRule AdapterModuleUsers = {
    {"KSWDMCAP.AX", "KSTVTUNE.AX", "NTRBDA2"}, "*****Delete TvRating.dll CpNotify.ax Modlule %s*****", false};

}  // namespace

CopyInf_unInstall::CopyInf_unInstall(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                                     PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeUninstall, needReboot, status)
{
}

void CopyInf_unInstall::Execute()
{
    ReportProgress("START_PROCESSING", 0);
    Sleep(500);
    if (Setting->GetHwSettingIO()->GetHardwareId() == AdapterHardwareId) {
        KillModuleUsers(AdapterModuleUsers);
    }
    bool removed = true;  // no device of the product stays installed
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->PeekInfFile(OsCode, i);
        if (inf != nullptr) {
            removed = RunInfRemovalSteps(inf, CopyInfRemoval) && removed;
        }
    }
    if (Setting->GetHwSettingIO()->GetHardwareId() == AdapterHardwareId) {
        CleanUpAdapter();
    }
    if (Setting->GetString(ParamId::qUnInstall_Restart) == "1") {
        *NeedReboot = 1;
    }
    DeleteInstallDllCopy();
    SetNeedReboot(1);
    if (removed) {
        SetResult(1);
    }
}

void CopyInf_unInstall::CleanUpAdapter()
{
    KillModuleUsers(AdapterModuleUsers);
    for (const char* file : AdapterDriverFiles) {
        DeleteWindowsFile(file);
    }
    // The loader's package goes first: its removal marks the loader's
    // service as the product's, which the library then may delete.
    QInstallDll_DelInfFile(&AdapterColdHardwareId, 1);
    QInstallDll_DelServiceRegKey("NTRBDA2");
    QInstallDll_DelServiceRegKey("ntrload2");
}
