// Install job of the DPInst method: runs the DPInst program of each INF slot's folder (on 64-bit
// Windows without one, the tool's x64 installer) and waits for it.
#pragma once

#include "install_Thread.h"

class DPInstThread : public InstallThread {
public:
    DPInstThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    void Execute() override;

private:
    AnsiString DPInstArguments() const;
    // A valid INF: DPInst of the folder, or the x64 installer where there is none. False when no
    // installer ran or the one that ran failed.
    bool InstallInf(const AnsiString& folder, PerInfFile* inf, const HARDWARE_ID& record);
    // True when Inst_X64.exe ran and ended with exit code 0.
    bool RunX64Installer(PerInfFile* inf, const HARDWARE_ID& record);
};
