// The 128-byte EEPROM on the adapter's I2C bus, and builders for its images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/usb_identity.h"

namespace adapter {

inline constexpr std::size_t kEepromSize = 128;
inline constexpr uint8_t kEepromAddress = 0xA0;

using EepromImage = std::array<uint8_t, kEepromSize>;

// The fields of an image in the order they are stored. Strings are stored with a length byte
// (2 per character plus 2), a type byte and one byte per character.
struct EepromContents {
    uint8_t bootByte = 0xC0;  // 0xB0 or 0xC0 for a usable image
    uint16_t vendorId = kVendorId;
    uint16_t productId = kProductId;
    uint16_t releaseBcd = kDeviceRelease;
    uint8_t formatVersion = 2;  // 0 marks the image unusable
    std::array<uint8_t, 4> reserved{};
    std::string string1 = "Simulated Hardware";
    std::string string2 = "DVB-T Stick";
    std::string serial = std::string(kSerialNumber);  // decimal digits
    std::string string4 = "USB2.0";
    std::string string5 = "rev B";
    std::array<uint8_t, 3> tailBytes3{0x01, 0x02, 0x03};
    uint16_t tailWord = 0x1234;  // stored big-endian
    std::array<uint8_t, 2> tailBytes2{0x04, 0x05};
    uint8_t tailByte = 0x06;
    uint8_t configByte = 25;
    std::vector<uint8_t> raw{0x11, 0x22};
    int8_t if1OffsetMHz = -2;
};

// Lays the contents out; the unused rest of the image reads 0xFF as on an erased part.
// Throws std::length_error when they do not fit in 128 bytes.
EepromImage BuildEepromImage(const EepromContents& contents);

enum class EepromVariant {
    Valid,          // format 2, configuration byte 25, IF1 offset -2 MHz
    ConfigBelow20,  // as Valid with configuration byte 12
    WrongBootByte,  // as Valid with boot byte 0xC2
    Blank,          // erased: every byte 0xFF
};

EepromImage MakeEepromImage(EepromVariant variant);

}  // namespace adapter
