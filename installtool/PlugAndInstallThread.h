// What the install jobs share that install a product in driver stages while its device is plugged
// in: the removal of the drivers a first stage left, the install of a matched INF and the check
// that the INF slots a job needs are there.
#pragma once

#include <vector>

#include "install_Thread.h"

class PlugAndInstallThread : public InstallThread {
public:
    PlugAndInstallThread(bool CreateSuspended, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status);

protected:
    // Re-enumerates and refreshes the view when the product is not present.
    void LookForProduct();
    // Removes the device and the INF copies of every hardware id of the INF, in INF order.
    void RemoveOldDrivers(PerInfFile* inf);
    // Installs the INF's driver for the record's device; a failure is kept for ReportInstalled.
    void InstallMatch(PerInfFile* inf, HARDWARE_ID& record);
    // The INFs at positions 0 to count - 1 of the running Windows version; false, after the error
    // box, when one is missing.
    bool HasInfSlots(int count);
    // The end of a job that got past its prompt: success and its last report, or the error box
    // naming the INF files whose install failed.
    void ReportInstalled();

private:
    std::vector<AnsiString> failed_;  // the INF files whose install failed
};
