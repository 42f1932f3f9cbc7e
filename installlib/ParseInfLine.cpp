#include <algorithm>
#include <cstring>

#include <vcl/SysUtils.h>

#include "InstallGlobal.h"

namespace {

struct BusPrefix {
    const char* prefix;
    int32_t busType;
    const char* vendorTag;  // null: no ids in the text
    const char* productTag;
};

// Looked for in this order.
const BusPrefix BusPrefixes[] = {
    {"USB\\", HwBusUsb, "VID_", "PID_"},
    {"PCI\\", HwBusPci, "VEN_", "DEV_"},
    {"STREAM\\", HwBusStream, nullptr, nullptr},
};

}  // namespace

bool ParseInfLine(const char* line, HARDWARE_ID* out)
{
    const std::string text = line;
    for (const BusPrefix& bus : BusPrefixes) {
        const size_t prefixAt = text.find(bus.prefix);
        if (prefixAt == std::string::npos)
            continue;

        // The id runs from its bus prefix to a comment or to the next id.
        std::string id = text.substr(prefixAt);
        id = Trim(id.substr(0, id.find_first_of(";,")));

        out->BusType = bus.busType;
        out->VendorId = bus.vendorTag ? HexIdAfter(id, bus.vendorTag) : 0;
        out->ProductId = bus.productTag ? HexIdAfter(id, bus.productTag) : 0;
        const size_t length = std::min(id.size(), sizeof(out->HardwareId) - 1);
        std::memcpy(out->HardwareId, id.data(), length);
        out->HardwareId[length] = '\0';
        return true;
    }
    return false;
}
