#include "eeprom.h"

namespace adapter {

bool Eeprom::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;  // an address-only probe
    pointer_ = bytes[0] % kEepromSize;
    for (uint8_t value : bytes.subspan(1)) {
        image_[pointer_] = value;
        pointer_ = (pointer_ + 1) % kEepromSize;
    }
    return true;
}

bool Eeprom::Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) {
    if (registerBytes.size() > 1) return false;  // one address byte; none reads on from the pointer
    if (registerBytes.size() == 1) pointer_ = registerBytes[0] % kEepromSize;
    for (uint8_t& value : out) {
        value = image_[pointer_];
        pointer_ = (pointer_ + 1) % kEepromSize;
    }
    return true;
}

}  // namespace adapter
