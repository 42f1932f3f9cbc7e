// The adapter's USB identity, the one place its ids and strings are defined. The ids are those of
// product 925 in the product table and in its sample INF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace adapter {

inline constexpr uint16_t kVendorId = 0x1E3B;
inline constexpr uint16_t kProductId = 0x9251;
inline constexpr uint16_t kDeviceRelease = 0x0100;  // BCD

inline constexpr uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr std::string_view kManufacturer = "Simulated Hardware";
inline constexpr std::string_view kProduct = "DVB-T USB2.0 adapter";
inline constexpr std::string_view kSerialNumber = "0000012345";

// What one adapter reports in its device descriptor and serial-number string.
struct UsbIdentity {
    uint16_t vendorId = kVendorId;
    uint16_t productId = kProductId;
    uint16_t releaseBcd = kDeviceRelease;
    std::string serial = std::string(kSerialNumber);
};

// Bulk endpoints of the bridge.
inline constexpr uint8_t kCommandEndpoint = 0x01;   // OUT: command messages
inline constexpr uint8_t kResponseEndpoint = 0x81;  // IN: answers to I2C reads
inline constexpr uint8_t kStreamEndpoint = 0x86;    // IN: the transport stream

inline constexpr uint8_t kConfigurationValue = 1;

}  // namespace adapter
