// What the adapter records for tests: the bridge messages on the command and response pipes and
// every register access of the demodulator and the RF tuner.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <simusb/usb_device.h>

namespace adapter {

enum class Direction { Out, In };

// One transfer on the command pipe (Out) or the response pipe (In). `bytes` are the bytes that
// moved; for a failed Out transfer they are the bytes the host offered.
struct BridgeMessage {
    Direction direction = Direction::Out;
    std::vector<uint8_t> bytes;
    simusb::TransferStatus status = simusb::TransferStatus::Ok;

    bool operator==(const BridgeMessage&) const = default;
};

enum class Chip { Demodulator, Tuner };
enum class Access { Read, Write };

// One register read or written over I2C. Demodulator registers are 16-bit, the tuner's 8-bit.
struct RegisterAccess {
    Chip chip = Chip::Demodulator;
    Access access = Access::Write;
    uint16_t reg = 0;
    uint16_t value = 0;

    bool operator==(const RegisterAccess&) const = default;
};

// Shorthands for building expected sequences in tests.
BridgeMessage Out(std::vector<uint8_t> bytes,
                  simusb::TransferStatus status = simusb::TransferStatus::Ok);
BridgeMessage In(std::vector<uint8_t> bytes,
                 simusb::TransferStatus status = simusb::TransferStatus::Ok);
RegisterAccess DemodWrite(uint16_t reg, uint16_t value);
RegisterAccess DemodRead(uint16_t reg, uint16_t value);
RegisterAccess TunerWrite(uint8_t reg, uint8_t value);
RegisterAccess TunerRead(uint8_t reg, uint8_t value);

const char* StatusName(simusb::TransferStatus status);

std::ostream& operator<<(std::ostream& out, const BridgeMessage& message);
std::ostream& operator<<(std::ostream& out, const RegisterAccess& access);

}  // namespace adapter
