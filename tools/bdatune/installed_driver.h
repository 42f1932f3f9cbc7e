// What a simulated Windows machine has installed for its plugged DVB-T adapter: the device, the
// service bound to it, the driver image and the host module that image stands for; and reads of the
// machine's HKLM for the simulated kernel. The Windows side of bdatune: this header needs neither the
// Win32 nor the kernel headers, so the kernel side can use it.
#pragma once

#include <adapter/usb_identity.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace winsim {
class Machine;
}

namespace bdatune {

// The machine cannot be opened, has no such adapter or no usable driver for it; the text says which.
class InstalledDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InstalledDriver {
    std::string instanceId;            // USB\VID_1E3B&PID_9251\...
    adapter::UsbIdentity identity;     // as the machine's device reports itself
    std::string service;               // the service key's name
    std::string image;                 // full machine path of the driver file
    std::filesystem::path hostModule;  // what the machine's module table maps the image to
};

// The machine in the folder as it is now, without holding it (bdatune changes nothing on it).
std::shared_ptr<winsim::Machine> ReadMachine(const std::filesystem::path& folder);

// The adapter with these USB ids that is plugged into the machine, with its driver. Throws
// InstalledDriverError when the adapter is absent or has no driver, or the driver file is missing.
InstalledDriver FindInstalledDriver(winsim::Machine& machine, uint16_t vendorId, uint16_t productId);

// A value of a key below HKLM ("SYSTEM\CurrentControlSet\Services\ntrbda2"), read when asked.
struct MachineValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};
bool MachineKeyExists(winsim::Machine& machine, const std::string& key);
std::optional<MachineValue> MachineKeyValue(winsim::Machine& machine, const std::string& key,
                                            const std::string& name);

}  // namespace bdatune
