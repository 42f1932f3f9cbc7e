#include "CopyInf_uninstall_thread.h"

#include <cstdio>
#include <memory>

#include <tlhelp32.h>

#include <vcl/SysUtils.h>

#include "InfSlotWalk.h"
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

// Modules of the adapter's capture and tuner filters and of its driver.
const char* const AdapterModules[] = {"KSWDMCAP.AX", "KSTVTUNE.AX", "NTRBDA2"};

bool UsesAdapterModule(const AnsiString& module)
{
    const AnsiString upper = UpperCase(module);
    for (const char* name : AdapterModules) {
        if (upper.find(name) != AnsiString::npos) {
            return true;
        }
    }
    return false;
}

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
        KillModuleUsers();
    }
    for (int i = 0; i < InfSlotCount; ++i) {
        PerInfFile* inf = Setting->PeekInfFile(OsCode, i);
        if (inf != nullptr) {
            RemoveInf(inf);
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
    SetResult(1);
}

void CopyInf_unInstall::RemoveInf(PerInfFile* inf)
{
    const AnsiString path = inf->GetInfPath();
    if (ExtractFileName(path).empty() || !FileExists(path)) {
        return;
    }
    HARDWARE_ID record = {};
    HwStatus->FindBestMatch(inf, &record);
    inf->SetMatchedHardwareId(&record);
    ReportProgress("Removing WDM driver.", 0);
    if (!inf->MatchesFilter(&record)) {
        return;
    }
    QInstallDll_UninstallByID(path.c_str(), &record, inf->GetServiceName().c_str(), 0);
    ReportProgress("Check Device status.", 60);
    if (QInstallDll_IsDeviceInstalled(&record)) {
        return;  // still in use: its INF copies stay
    }
    ReportProgress("Unregistering Driver Service.", 70);
    Sleep(500);
    ReportProgress("Deleting INF files.", 90);
    QInstallDll_DelInfFile(&record, 1);
    ReportProgress("Unistall complete", 100);
    Sleep(100);
}

void CopyInf_unInstall::CleanUpAdapter()
{
    KillModuleUsers();
    char windows[1024] = {};
    const UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
    if (length > 0 && length < sizeof(windows)) {
        DeleteFileA((AnsiString(windows) + "\\system32\\drivers\\ntrload2.sys").c_str());
        DeleteFileA((AnsiString(windows) + "\\system32\\drivers\\ntrbda2.sys").c_str());
    }
    QInstallDll_DelServiceRegKey("NTRBDA2");
    QInstallDll_DelServiceRegKey("ntrload2");
    QInstallDll_DelInfFile(&AdapterColdHardwareId, 1);
}

bool CopyInf_unInstall::KillModuleUsers()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // Half a megabyte: kept off the worker's stack.
        auto modules = std::make_unique<MyStrings>();
        if (!QInstallDll_ListProcessModules(int(entry.th32ProcessID), modules.get(), MyStringsMaxCount)) {
            continue;
        }
        for (int m = 0; m < modules->count && m < MyStringsMaxCount; ++m) {
            if (UsesAdapterModule(modules->text[m])) {
                const AnsiString line =
                    "*****Delete TvRating.dll CpNotify.ax Modlule " + UpperCase(modules->text[m]) + "*****";
                OutputDebugStringA(line.c_str());
                QInstallDll_KillProcess(int(entry.th32ProcessID), 0);
                break;  // on with the next process
            }
        }
    }
    CloseHandle(snapshot);
    return true;
}
