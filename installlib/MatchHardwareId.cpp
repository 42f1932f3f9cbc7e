#include <vcl/SysUtils.h>

#include "InstallGlobal.h"

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The four characters after the first tag are the id's four-digit form.
bool FieldIs(const std::string& text, const char* tag, int id)
{
    const size_t tagAt = text.find(tag);
    return tagAt != std::string::npos && text.compare(tagAt + std::string(tag).size(), 4, FourDigitHex(id)) == 0;
}

// "SUBSYS_" and its eight digits where the text has it; empty otherwise.
std::string SubsysPart(const std::string& text)
{
    const size_t at = text.find("SUBSYS_");
    return at == std::string::npos ? std::string() : text.substr(at, 15);
}

}  // namespace

bool MatchHardwareId(const char* deviceText, const HARDWARE_ID* record)
{
    const std::string device = UpperCase(deviceText);
    const std::string wanted = UpperCase(RecordText(record));

    switch (record->BusType) {
    case HwBusStream:
        return Contains(device, "STREAM\\") && !wanted.empty() && Contains(device, wanted.c_str());
    case HwBusUsb:
        if (!Contains(device, "USB\\") && !Contains(device, "HID\\"))
            return false;
        if (!FieldIs(device, "VID_", record->VendorId) || !FieldIs(device, "PID_", record->ProductId))
            return false;
        break;
    case HwBusPci:
        if (!Contains(device, "PCI\\"))
            return false;
        if (!FieldIs(device, "VEN_", record->VendorId) || !FieldIs(device, "DEV_", record->ProductId))
            return false;
        break;
    default:
        return false;
    }

    // A record that names a subsystem needs the same subsystem; a record
    // without one matches every subsystem of the device.
    const std::string wantedSubsys = SubsysPart(wanted);
    return wantedSubsys.empty() || wantedSubsys == SubsysPart(device);
}
