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
    void RunX64Installer(PerInfFile* inf, const HARDWARE_ID& record);
};
