#include "DeviceSet.h"

#include <algorithm>
#include <cstring>

namespace {

enum class PropertyRead { Read, Missing, Failed };

// The device's SPDRP_HARDWAREID list: zero-terminated strings up to an empty
// one or the end of the reported size.
PropertyRead ReadHardwareIds(const DeviceSetFunctions& functions, HDEVINFO set, SP_DEVINFO_DATA& device,
                             std::vector<std::string>& ids)
{
    std::vector<BYTE> buffer;
    DWORD size = 0;
    while (!functions.getDeviceRegistryProperty(set, &device, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                                DWORD(buffer.size()), &size)) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_DATA)
            return PropertyRead::Missing;
        if (error != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size())
            return PropertyRead::Failed;
        buffer.assign(size, 0);
    }

    const char* text = reinterpret_cast<const char*>(buffer.data());
    const size_t end = std::min<size_t>(size, buffer.size());
    for (size_t at = 0; at < end;) {
        const size_t length = strnlen(text + at, end - at);
        if (length == 0)
            break;
        ids.emplace_back(text + at, length);
        at += length + 1;
    }
    return PropertyRead::Read;
}

}  // namespace

bool ForEachPresentDevice(const DeviceSetFunctions& functions, const PresentDeviceVisitor& visit)
{
    HDEVINFO set = functions.getClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return false;

    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; functions.enumDeviceInfo(set, index, &device); ++index) {
        std::vector<std::string> ids;
        const PropertyRead read = ReadHardwareIds(functions, set, device, ids);
        if (read == PropertyRead::Failed)
            break;
        if (read == PropertyRead::Read && !visit(set, device, ids))
            break;
    }
    functions.destroyDeviceInfoList(set);
    return true;
}
