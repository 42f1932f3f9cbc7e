// A saved machine folder with the DVB-T adapter plugged in (or not) and its driver package on the
// drive, its driver installed through the service library as the install tool does (or not). Built
// from the Windows side; callers need no Win32 header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace winsim {
class Machine;
}

struct AdapterMachine {
    bool plugged = true;
    bool installed = true;
    std::optional<uint32_t> bandwidth;  // written to the driver's service key after the install
};

// The adapter plugged into it reports this serial number.
inline constexpr const char* kAdapterSerial = "0000054321";

std::shared_ptr<winsim::Machine> MakeAdapterMachine(const std::filesystem::path& folder, const AdapterMachine& how);
