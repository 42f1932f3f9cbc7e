#pragma once
// One Plug and Play hardware id with its bus kind and the vendor and product
// numbers parsed out of it. Shared by address between the install tool and
// its service library, singly or as a contiguous array; writers zero the
// whole record before filling it.

#include <cstddef>
#include <cstdint>
#include <string>

enum : int32_t {
    HwBusPci = 0,      // "PCI\"
    HwBusUsb = 1,      // "USB\"
    HwBusUnknown = 2,  // preset of the device scans before they parse an id
    HwBusStream = 3,   // "AVSTREAM\" or "STREAM\"
};

inline constexpr size_t HardwareIdTextSize = 256;  // at most 255 characters and a zero

struct HARDWARE_ID {
    int32_t BusType;
    char HardwareId[HardwareIdTextSize];
    int32_t VendorId;   // the four hex digits after VID_ (USB) or VEN_ (PCI); 0 when none
    int32_t ProductId;  // after PID_ (USB) or DEV_ (PCI); 0 when none
    int32_t Reserved1;
    int32_t Reserved2;
};

static_assert(sizeof(HARDWARE_ID) == 276);
static_assert(offsetof(HARDWARE_ID, BusType) == 0);
static_assert(offsetof(HARDWARE_ID, HardwareId) == 4);
static_assert(offsetof(HARDWARE_ID, VendorId) == 260);
static_assert(offsetof(HARDWARE_ID, ProductId) == 264);
static_assert(offsetof(HARDWARE_ID, Reserved1) == 268);
static_assert(offsetof(HARDWARE_ID, Reserved2) == 272);

// Cuts a hardware-id text, upper-cased, into its tagged parts: vid gets
// "VID_" (else "VEN_") and the four characters after it, pid "PID_" (else
// "DEV_") and four, subsys "SUBSYS_" and eight, mi "MI_" and two; fewer when
// the text ends earlier. A part whose tag is absent is left as passed.
void SplitHardwareId(std::string text, std::string& vid, std::string& pid, std::string& subsys, std::string& mi);
