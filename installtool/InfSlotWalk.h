// What the product threads share when they walk a product's INF slots.
#pragma once

#include <functional>

#include <windows.h>

#include <vcl/SysUtils.h>

#include "HardwareId.h"

#include "PerInfFile.h"

// The error of an install job whose product has no INF file for the running Windows version.
inline const char* const NoInfFileText = "No INF file for this Windows version";

// Slots 0 to 5 of a Windows version.
inline constexpr int InfSlotCount = 6;

// The install walks report position i at (i + 1) x 15 per cent.
inline int SlotPercent(int position)
{
    return (position + 1) * 15;
}

// "Install " and the INF's file name.
inline AnsiString InstallLine(const PerInfFile* inf)
{
    return "Install " + ExtractFileName(inf->GetInfPath());
}

// How a slot-by-slot install job walks its INF slots (InstallThread::InstallEverySlot): each filled
// slot reports "Install " and its INF's file name at (i + 1) x 15 per cent; a valid INF is matched
// and installed, an INF without its file waited over; then "Waiting...." at 90, success (or, when
// an INF is missing, refused or failed to install, or there is none, the error box naming them),
// "Install Complete" at 100.
struct SlotInstall {
    bool reenumerateFirst;   // re-enumerate before the first view refresh
    DWORD firstWaitMs;       // after the first view refresh
    DWORD invalidInfWaitMs;  // for a slot whose INF file is missing
    // The job's steps for a valid INF once its match is stored on it, up to the refresh after it;
    // false when the INF's driver could not be installed.
    std::function<bool(PerInfFile* inf, const HARDWARE_ID& match)> install;
    DWORD completeWaitMs;    // between "Waiting...." and "Install Complete"
    bool followsRestart;     // qInstall_Restart "1" sets the restart flag at the end
    // Runs for each filled slot before its report; may change the INF's path.
    std::function<void(PerInfFile* inf)> beforeReport = {};
};
