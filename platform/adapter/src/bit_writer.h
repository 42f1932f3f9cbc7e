// Writes a bit stream most significant bit first, as the MPEG syntax is written.
#pragma once

#include <cstdint>
#include <vector>

namespace adapter {

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int bit = bits - 1; bit >= 0; --bit) PutBit((value >> bit) & 1);
    }

    // Zero bits up to the next byte boundary.
    void Align() {
        while (used_ != 0) PutBit(0);
    }

    // A start code (00 00 01 code) at the next byte boundary.
    void StartCode(uint8_t code) {
        Align();
        bytes_.insert(bytes_.end(), {0x00, 0x00, 0x01, code});
    }

    std::size_t BitCount() const { return bytes_.size() * 8 - (used_ == 0 ? 0 : 8 - used_); }
    std::vector<uint8_t> Take() {
        Align();
        return std::move(bytes_);
    }

private:
    void PutBit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << (7 - used_));
        used_ = (used_ + 1) % 8;
    }

    std::vector<uint8_t> bytes_;
    int used_ = 0;  // bits used in the last byte
};

}  // namespace adapter
