// A chip on the bridge's I2C bus.
#pragma once

#include <cstdint>
#include <span>

namespace adapter {

class I2cDevice {
public:
    virtual ~I2cDevice() = default;

    // A write transaction carrying `bytes` after the address byte. False: the chip did not acknowledge.
    virtual bool Write(std::span<const uint8_t> bytes) = 0;

    // A write of the register-address bytes, a repeated start and a read filling `out`.
    // False: the chip did not acknowledge; `out` is then left as it was.
    virtual bool Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) = 0;
};

}  // namespace adapter
