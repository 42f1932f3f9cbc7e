#include "stream_pipe.h"

#include <algorithm>
#include <cstring>

#include "demodulator.h"

namespace adapter {

namespace {

constexpr uint64_t kPacketBits = kTsPacketSize * 8;
constexpr uint64_t kCatchUpSeconds = 10;  // after a longer pause the multiplex starts over

static_assert(kStreamFifoBytes % kTsPacketSize == 0);

uint16_t PidOf(const TsPacket& packet) {
    return static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}

}  // namespace

void StreamPipe::Update(std::chrono::nanoseconds now, bool flowing, const Demodulator& demodulator) {
    const std::optional<AntennaChannel> channel = flowing ? demodulator.LockedChannel() : std::nullopt;
    if (!channel) {
        stream_.reset();
        Clear();
        return;
    }
    if (!stream_ || !(stream_->Channel() == *channel)) {
        stream_.emplace(*channel);
        Clear();
        Restart(now);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - flowStart_).count();
    if (elapsed <= 0) return;
    const uint64_t due = uint64_t(elapsed) * channel->bitrate / (kPacketBits * 1'000'000);
    // After a long pause the multiplex starts over; what was missed is lost.
    if (due - packetsProduced_ > kCatchUpSeconds * channel->bitrate / kPacketBits) {
        packetsLost_ += due - packetsProduced_;
        stream_.emplace(*channel);
        Restart(now);
        return;
    }
    for (; packetsProduced_ < due; ++packetsProduced_) {
        const TsPacket packet = stream_->NextPacket();
        if (!demodulator.PidPasses(PidOf(packet))) continue;
        if (size_ + kTsPacketSize > fifo_.size()) {
            ++packetsLost_;
            continue;
        }
        Push(packet);
    }
}

void StreamPipe::Push(const TsPacket& packet) {
    std::memcpy(&fifo_[(head_ + size_) % fifo_.size()], packet.data(), kTsPacketSize);
    size_ += kTsPacketSize;
}

std::size_t StreamPipe::Take(std::span<uint8_t> out) {
    if (out.empty() || size_ < out.size()) return 0;
    const std::size_t first = std::min(out.size(), fifo_.size() - head_);
    std::memcpy(out.data(), &fifo_[head_], first);
    std::memcpy(out.data() + first, fifo_.data(), out.size() - first);
    head_ = (head_ + out.size()) % fifo_.size();
    size_ -= out.size();
    return out.size();
}

void StreamPipe::Restart(std::chrono::nanoseconds now) {
    flowStart_ = now;
    packetsProduced_ = 0;
}

}  // namespace adapter
