// The devices present in the machine, as the list of their USB and PCI hardware ids, with the
// presence tests and the choice of the INF hardware id that fits the present device best.
// The main window rebuilds the list while an install thread reads it: every operation that reads
// the list holds its lock for the whole read.
#pragma once

#include <cstdint>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "HardwareId.h"
#include "HwSettingIO.h"
#include "PerInfFile.h"
#include "ThreadMutex.h"

// The USB ids of the OEM customer whose boxes are renamed when seen, and of its two boxes.
inline constexpr uint16_t OemUsbVendorId = 0x1E3D;
inline constexpr uint16_t OemUsbProductIdA = 0x0A01;
inline constexpr uint16_t OemUsbProductIdB = 0x0A02;

class PcHwStatus {
public:
    // Takes the silent switch of the command line and scans the devices.
    PcHwStatus();
    ~PcHwStatus();
    PcHwStatus(const PcHwStatus&) = delete;
    PcHwStatus& operator=(const PcHwStatus&) = delete;

    // Scans the present devices again.
    void Refresh();
    bool IsSilent() const;

    // A present device has the record's bus, vendor and product id, and its id holds the record's
    // text up to an "&MI_" part. Never for a record without vendor or product id.
    int IsPresent(const HARDWARE_ID& record);
    // A present device fits one of the INF's hardware ids; a "&REV_xxxx" before "MI_" is passed over.
    int IsInfPresent(PerInfFile* inf);
    // The present devices whose id holds the VID_ and PID_ parts, and the SUBSYS_ and MI_ parts when
    // given, of one of the INF's ids.
    void CollectInfMatches(PerInfFile* inf, std::vector<HARDWARE_ID>& out);
    // Copies into out the INF id that fits the present devices best (among those passing the INF's
    // filter): without a present device the first id, without any id zeros. Always 1.
    int FindBestMatch(PerInfFile* inf, HARDWARE_ID* out);
    // The first INF of the running Windows version whose device is present becomes the current
    // INF; the product name of the OEM boxes is set then.
    int IsProductPresent(ApDrvInstall_HwSetting* setting);
    // IsProductPresent on a view of these settings that is dropped afterwards.
    int IsSettingPresent(HwSettingIO* setting);
    // Product 235 takes the name of the first OEM box present; true when it did.
    bool ApplyOemProductName(ApDrvInstall_HwSetting* setting);
    // Both the interface (an id with "MI_") and its device are present. An id without "MI_" shows
    // the "Error" box on the calling thread and gives 0.
    int IsCompositePresent(HARDWARE_ID record);

private:
    std::vector<HARDWARE_ID> present_;
    ThreadMutex lock_;
    int silent_;
};
