#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

#include "DeviceSet.h"
#include "InstallGlobal.h"

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

void ScanPresentHardwareIds(TStringList& out)
{
    const DeviceSetFunctions linked = {&::SetupDiGetClassDevsA, &::SetupDiEnumDeviceInfo,
                                       &::SetupDiGetDeviceRegistryPropertyA, &::SetupDiDestroyDeviceInfoList};
    ForEachPresentDevice(linked, [&out](HDEVINFO, SP_DEVINFO_DATA&, const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            const std::string upper = UpperCase(id);
            if ((Contains(upper, "USB") && Contains(upper, "VID_") && Contains(upper, "PID_")) ||
                (Contains(upper, "PCI") && Contains(upper, "VEN_") && Contains(upper, "DEV_")))
                out.Add(upper);
        }
        return true;
    });
}

bool ParsePresentHardwareId(const char* text, HARDWARE_ID* record)
{
    const std::string id = UpperCase(Trim(text));
    const char* vendorTag = nullptr;
    const char* productTag = nullptr;
    if (Contains(id, "USB")) {
        record->BusType = HwBusUsb;
        vendorTag = "VID_";
        productTag = "PID_";
    } else if (Contains(id, "STREAM")) {
        record->BusType = HwBusStream;
        if (Contains(id, "PCI")) {
            vendorTag = "VEN_";
            productTag = "DEV_";
        }
    } else if (Contains(id, "PCI")) {
        record->BusType = HwBusPci;
        vendorTag = "VEN_";
        productTag = "DEV_";
    }
    record->VendorId = vendorTag ? HexIdAfter(id, vendorTag) : 0;
    record->ProductId = productTag ? HexIdAfter(id, productTag) : 0;
    return record->VendorId != 0 && record->ProductId != 0;
}
