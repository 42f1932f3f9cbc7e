// How the two composite USB products differ.
#pragma once

#include "CompositeUsbInstallThread.h"

inline constexpr CompositeUsbRules Hz842Rules = {
    .anyNt6 = false,
    .exceptionFor2883 = true,
    .emptyAudioIdSucceeds = true,
    .systemAudioInfOnVista = false,
    .cleanUpOnVista = false,
    .flatHardwareIdList = false,
    .firmwareTool = false,
};

inline constexpr CompositeUsbRules Wdh235Rules = {
    .anyNt6 = true,
    .exceptionFor2883 = false,
    .emptyAudioIdSucceeds = false,
    .systemAudioInfOnVista = true,
    .cleanUpOnVista = true,
    .flatHardwareIdList = true,
    .firmwareTool = true,
};
