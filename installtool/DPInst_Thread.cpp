#include "DPInst_Thread.h"

#include <vcl/SysUtils.h>

#include "DPInstProgram.h"
#include "Execute.h"
#include "InfSlotWalk.h"
#include "Ostools.h"
#include "ParamId.h"
#include "WindowsFolder.h"

namespace {

// The tool's x64 installer: in the AMD64 subfolder of the program's folder, else beside the program.
AnsiString FindX64Installer()
{
    char program[1024] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    if (length == 0 || length >= sizeof(program)) {
        return AnsiString();
    }
    const AnsiString folder = ExtractFilePath(AnsiString(program, length));
    for (const char* name : {"AMD64\\Inst_X64.exe", "Inst_X64.exe"}) {
        if (FileExists(folder + name)) {
            return folder + name;
        }
    }
    return AnsiString();
}

}  // namespace

DPInstThread::DPInstThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot,
                           PcHwStatus* status)
    : InstallThread(CreateSuspended, setting, InstallModeInstall, needReboot, status)
{
}

AnsiString DPInstThread::DPInstArguments() const
{
    AnsiString arguments = "/f /lm /d /se /el";
    if (Silent) {
        arguments = "/sw " + arguments;
    }
    if (Setting->GetString(ParamId::DPinstNoItemInProgramAndFeature) == "1") {
        arguments = "/sa " + arguments;
    }
    return arguments;
}

void DPInstThread::Execute()
{
    if (Terminated()) {
        return;
    }
    AnsiString folder;  // of the slot's INF as configured
    InstallEverySlot({.reenumerateFirst = false,
                      .firstWaitMs = 500,
                      .invalidInfWaitMs = 1000,
                      .install =
                          [&](PerInfFile* inf, const HARDWARE_ID& match) { return InstallInf(folder, inf, match); },
                      .completeWaitMs = 1000,
                      .followsRestart = true,
                      .beforeReport =
                          [&](PerInfFile* inf) {
                              // DPInst comes with the package as configured, also when the system's
                              // own INF is used.
                              folder = ExtractFilePath(inf->GetInfPath());
                              if (UpperCase(ExtractFileName(inf->GetInfPath())) == "WDMA_USB.INF") {
                                  inf->SetPath(WindowsFolder() + "\\inf\\wdma_usb.inf");
                              }
                          }});
}

bool DPInstThread::InstallInf(const AnsiString& folder, PerInfFile* inf, const HARDWARE_ID& record)
{
    const AnsiString dpinst = FindDPInstProgram(folder, OsCode);
    bool installed = false;  // an INF that no installer takes is not installed
    if (!dpinst.empty()) {
        installed = RunDPInst(dpinst, DPInstArguments(), NeedReboot);
    } else if (OsCode == OsVista64 || OsCode == OsWinXP64) {
        installed = RunX64Installer(inf, record);
    }
    Sleep(1000);
    Synchronize([this] { SyncRefreshDeviceView(); });
    return installed;
}

bool DPInstThread::RunX64Installer(PerInfFile* inf, const HARDWARE_ID& record)
{
    const AnsiString installer = FindX64Installer();
    if (installer.empty()) {
        MessageBoxA(nullptr, "Can't find Inst_X64.exe", "Can't find Inst_X64.exe", MB_OK);
        return false;
    }
    const AnsiString infPath = inf->GetInfPath();
    if (!IsQuotablePath(infPath)) {
        return false;
    }
    const AnsiString id = record.HardwareId[0] != '\0' ? AnsiString(record.HardwareId) : AnsiString("0000");
    const AnsiString where = HwStatus->IsPresent(record) ? "|AT_BUS" : "|NOT_AT_BUS";
    // One argument: the INF path may hold blanks.
    const AnsiString arguments =
        "\"" + IntToStr(int64_t(reinterpret_cast<ULONG_PTR>(MainWindow))) + "|" + id + "|" + infPath + where + "\"";
    int running = 0;
    return RunQuotedAndWait(installer, arguments, &running, 0) == 0;
}
