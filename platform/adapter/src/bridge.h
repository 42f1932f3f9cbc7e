// The USB bridge's firmware: runs the command messages of the command pipe on the I2C bus and keeps
// the answer of the last I2C read for the response pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace adapter {

class I2cBus;

enum BridgeCommand : uint8_t {
    kCmdI2cRead = 2,     // 2, address | 1, register bytes, length high, length low
    kCmdI2cWrite = 3,    // 3, address, data bytes
    kCmdI2cRecover = 6,  // 6
    kCmdPower = 7,       // 7, 0 sleep; 7, 0, 1 wake; 7, 1 stream on; 7, 2 stream off
    kCmdSuspendA = 8,    // 8, value
    kCmdSuspendB = 9,    // 9, value
};

class Bridge {
public:
    explicit Bridge(I2cBus& bus) : bus_(bus) {}

    // Runs one command message. False when the message is not a command the bridge knows.
    bool HandleCommand(std::span<const uint8_t> message);

    // An I2C transaction that was not acknowledged halts the response pipe until the recover
    // command or a reset of the pipe.
    bool ResponseHalted() const { return responseHalted_; }
    void ClearResponseHalt() { responseHalted_ = false; }

    // Moves up to out.size() bytes of the pending answer; nullopt when no answer is pending.
    std::optional<std::size_t> TakeAnswer(std::span<uint8_t> out);

    // Port reset: the bridge restarts awake, idle and with nothing pending.
    void Reset();

    bool Awake() const { return awake_; }
    bool Streaming() const { return streaming_; }
    std::optional<uint8_t> SuspendA() const { return suspendA_; }
    std::optional<uint8_t> SuspendB() const { return suspendB_; }

private:
    bool I2cRead(std::span<const uint8_t> message);
    bool I2cWrite(std::span<const uint8_t> message);
    bool Power(std::span<const uint8_t> message);
    void Nak();

    I2cBus& bus_;
    std::optional<std::vector<uint8_t>> answer_;
    std::size_t answerOffset_ = 0;
    bool responseHalted_ = false;
    bool awake_ = true;
    bool streaming_ = false;
    std::optional<uint8_t> suspendA_;
    std::optional<uint8_t> suspendB_;
};

}  // namespace adapter
