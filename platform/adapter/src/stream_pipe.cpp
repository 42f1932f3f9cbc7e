#include "stream_pipe.h"

#include <algorithm>

#include "demodulator.h"

namespace adapter {

namespace {

constexpr uint64_t kPacketBits = kTsPacketSize * 8;
constexpr uint64_t kCatchUpPackets = 10 * kMuxBitrate / kPacketBits;  // ten seconds of the multiplex

uint16_t PidOf(const TsPacket& packet) {
    return static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}

}  // namespace

void StreamPipe::Update(std::chrono::nanoseconds now, bool flowing, const Demodulator& demodulator) {
    const std::optional<AntennaChannel> channel = flowing ? demodulator.LockedChannel() : std::nullopt;
    if (!channel) {
        stream_.reset();
        fifo_.clear();
        return;
    }
    if (!stream_ || !(stream_->Channel() == *channel)) {
        stream_.emplace(*channel);
        fifo_.clear();
        Restart(now);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - flowStart_).count();
    if (elapsed <= 0) return;
    const uint64_t due = uint64_t(elapsed) * kMuxBitrate / (kPacketBits * 1'000'000);
    // After a long pause the multiplex starts over; what was missed is lost.
    if (due - packetsProduced_ > kCatchUpPackets) {
        packetsLost_ += due - packetsProduced_;
        stream_.emplace(*channel);
        Restart(now);
        return;
    }
    for (; packetsProduced_ < due; ++packetsProduced_) {
        const TsPacket packet = stream_->NextPacket();
        if (!demodulator.PidPasses(PidOf(packet))) continue;
        if (fifo_.size() + kTsPacketSize > kStreamFifoBytes) {
            ++packetsLost_;
            continue;
        }
        fifo_.insert(fifo_.end(), packet.begin(), packet.end());
    }
}

std::size_t StreamPipe::Take(std::span<uint8_t> out) {
    if (out.empty() || fifo_.size() < out.size()) return 0;
    std::copy_n(fifo_.begin(), out.size(), out.begin());
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(out.size()));
    return out.size();
}

void StreamPipe::Restart(std::chrono::nanoseconds now) {
    flowStart_ = now;
    packetsProduced_ = 0;
}

}  // namespace adapter
