// The 128-byte serial EEPROM: one address byte, reads and writes wrap around the array.
#pragma once

#include "adapter/eeprom_image.h"
#include "i2c_device.h"

namespace adapter {

class Eeprom final : public I2cDevice {
public:
    explicit Eeprom(const EepromImage& image) : image_(image) {}

    bool Write(std::span<const uint8_t> bytes) override;
    bool Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) override;

    const EepromImage& Image() const { return image_; }
    void Replace(const EepromImage& image) { image_ = image; }

private:
    EepromImage image_;
    uint8_t pointer_ = 0;  // the address the next byte is read from or written to
};

}  // namespace adapter
