// The steps that remove one INF's devices and its copies in the INF folder, in the variants the
// uninstall threads use (InstallThread::RunInfRemovalSteps).
#pragma once

struct InfRemovalVariant {
    bool matchFirst;           // remove the best match of the INF, stored on it; else every id of the INF
    bool testFilter;           // only records the INF's hardware-id filter names
    bool serviceFromInf;       // the INF's service goes with the device; else no service
    bool pauseAfterService;    // 500 ms after "Unregistering Driver Service."
    bool removeStagedCopy;     // the INF's staged copy in the driver store goes too
    int firstPercent;          // of "Removing WDM driver."
};

// Copy-INF uninstall.
inline constexpr InfRemovalVariant CopyInfRemoval = {true, true, true, true, false, 0};
// Each hardware id of the INF in turn.
inline constexpr InfRemovalVariant PerIdRemoval = {false, true, false, false, false, 0};
// The matched device, its staged INF and its INF copies; its service stays.
inline constexpr InfRemovalVariant PerInfRemoval = {true, false, false, true, true, 95};
// Every id of every INF, without filter (InstallThread::UninstallAllInfDevices).
inline constexpr InfRemovalVariant AllInfDevicesRemoval = {false, false, false, true, false, 0};
