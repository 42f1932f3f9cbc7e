// The bridge's I2C bus: finds the chip that answers an 8-bit address. The tuner is reached only
// through the demodulator's gate.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "i2c_device.h"

namespace adapter {

class Demodulator;
class Eeprom;

class I2cBus {
public:
    I2cBus(Eeprom& eeprom, Demodulator& demodulator) : eeprom_(eeprom), demodulator_(demodulator) {}

    // False when no chip acknowledges the address (or the chip refuses the transaction).
    bool Write(uint8_t address, std::span<const uint8_t> bytes);
    bool Read(uint8_t address, std::span<const uint8_t> registerBytes, std::span<uint8_t> out);

    void SetNak(uint8_t address, bool nak);

private:
    I2cDevice* DeviceAt(uint8_t address);

    Eeprom& eeprom_;
    Demodulator& demodulator_;
    std::set<uint8_t> nakAddresses_;
};

}  // namespace adapter
