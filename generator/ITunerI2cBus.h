#pragma once
// The I2C bus a tuner hangs on, supplied by the host that drives the tuner.

#include <cstdint>

class ITunerI2cBus {
public:
    // Reads the status byte of the device at the address. The bus gives up
    // after timeoutMs; flags 0 asks for a plain read.
    virtual void Read(uint8_t address, int timeoutMs, int flags, uint8_t* status) = 0;
    // Reads `count` bytes; 1 on success.
    virtual uint8_t ReadByte(uint8_t address, int count, uint8_t* data) = 0;
    // Writes the bytes; nonzero on success.
    virtual uint8_t Write(uint8_t address, int count, const uint8_t* bytes) = 0;
    // Writes the bytes to registers from the subaddress on.
    virtual void WriteSub(uint8_t address, uint8_t subaddress, int count, const uint8_t* bytes) = 0;

protected:
    ~ITunerI2cBus() = default;
};
