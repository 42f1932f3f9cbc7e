// What the product threads share when they walk a product's INF slots.
#pragma once

#include <vcl/SysUtils.h>

#include "PerInfFile.h"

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
