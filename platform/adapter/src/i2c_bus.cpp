#include "i2c_bus.h"

#include "adapter/eeprom_image.h"
#include "demodulator.h"
#include "eeprom.h"

namespace adapter {

bool I2cBus::Write(uint8_t address, std::span<const uint8_t> bytes) {
    I2cDevice* device = DeviceAt(address);
    return device != nullptr && device->Write(bytes);
}

bool I2cBus::Read(uint8_t address, std::span<const uint8_t> registerBytes, std::span<uint8_t> out) {
    I2cDevice* device = DeviceAt(address);
    return device != nullptr && device->Read(registerBytes, out);
}

void I2cBus::SetNak(uint8_t address, bool nak) {
    if (nak) {
        nakAddresses_.insert(address & 0xFE);
    } else {
        nakAddresses_.erase(address & 0xFE);
    }
}

I2cDevice* I2cBus::DeviceAt(uint8_t address) {
    address &= 0xFE;
    if (nakAddresses_.contains(address)) return nullptr;
    if (address == kEepromAddress) return &eeprom_;
    if (!demodulator_.Present()) return nullptr;
    if (address == demodulator_.Address()) return &demodulator_;
    return demodulator_.GatedDevice(address);
}

}  // namespace adapter
