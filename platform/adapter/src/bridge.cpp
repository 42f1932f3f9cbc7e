#include "bridge.h"

#include <algorithm>

#include "i2c_bus.h"

namespace adapter {

bool Bridge::HandleCommand(std::span<const uint8_t> message) {
    if (message.empty()) return false;
    switch (message[0]) {
    case kCmdI2cRead:
        return I2cRead(message);
    case kCmdI2cWrite:
        return I2cWrite(message);
    case kCmdI2cRecover:
        if (message.size() != 1) return false;
        answer_.reset();
        responseHalted_ = false;
        return true;
    case kCmdPower:
        return Power(message);
    case kCmdSuspendA:
    case kCmdSuspendB:
        if (message.size() != 2) return false;
        (message[0] == kCmdSuspendA ? suspendA_ : suspendB_) = message[1];
        return true;
    default:
        return false;
    }
}

bool Bridge::I2cRead(std::span<const uint8_t> message) {
    if (message.size() < 4 || (message[1] & 1) == 0) return false;
    const uint8_t address = message[1] & 0xFE;
    const auto registerBytes = message.subspan(2, message.size() - 4);
    const std::size_t length = (message[message.size() - 2] << 8) | message[message.size() - 1];

    // A new read replaces whatever answer was still waiting.
    answer_.reset();
    answerOffset_ = 0;
    std::vector<uint8_t> data(length);
    if (awake_ && bus_.Read(address, registerBytes, data)) {
        answer_ = std::move(data);
    } else {
        Nak();
    }
    return true;
}

bool Bridge::I2cWrite(std::span<const uint8_t> message) {
    if (message.size() < 2 || (message[1] & 1) != 0) return false;
    if (!awake_ || !bus_.Write(message[1], message.subspan(2))) Nak();
    return true;
}

bool Bridge::Power(std::span<const uint8_t> message) {
    const std::vector<uint8_t> args(message.begin() + 1, message.end());
    if (args == std::vector<uint8_t>{0}) {
        awake_ = false;
        streaming_ = false;
    } else if (args == std::vector<uint8_t>{0, 1}) {
        awake_ = true;
    } else if (args == std::vector<uint8_t>{1}) {
        streaming_ = true;
    } else if (args == std::vector<uint8_t>{2}) {
        streaming_ = false;
    } else {
        return false;
    }
    return true;
}

void Bridge::Nak() {
    responseHalted_ = true;
}

std::optional<std::size_t> Bridge::TakeAnswer(std::span<uint8_t> out) {
    if (!answer_) return std::nullopt;
    const std::size_t count = std::min(out.size(), answer_->size() - answerOffset_);
    std::copy_n(answer_->begin() + answerOffset_, count, out.begin());
    answerOffset_ += count;
    if (answerOffset_ == answer_->size()) answer_.reset();
    return count;
}

void Bridge::Reset() {
    answer_.reset();
    answerOffset_ = 0;
    responseHalted_ = false;
    awake_ = true;
    streaming_ = false;
}

}  // namespace adapter
