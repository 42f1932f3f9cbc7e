// The USB tuner the machine-level fuzz targets plug into their machines.
#pragma once

#include <string>

#include <winsim/devices.h>

inline winsim::UsbDevice FuzzTuner(std::string serial = "F1")
{
    winsim::UsbDevice tuner;
    tuner.vendor = 0x1234;
    tuner.product = 0x5678;
    tuner.serial = std::move(serial);
    return tuner;
}
