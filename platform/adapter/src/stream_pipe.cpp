#include "stream_pipe.h"

#include <algorithm>

#include "demodulator.h"

namespace adapter {

std::size_t StreamPipe::Fill(std::span<uint8_t> out, const Demodulator& demodulator) {
    const std::optional<AntennaChannel> channel = demodulator.LockedChannel();
    if (!channel) {
        packetOffset_ = kTsPacketSize;
        return 0;
    }
    if (!stream_ || !(stream_->Channel() == *channel)) {
        stream_.emplace(*channel);
        packetOffset_ = kTsPacketSize;
    }
    const bool anyPasses = std::any_of(std::begin(kStreamPids), std::end(kStreamPids),
                                       [&](uint16_t pid) { return demodulator.PidPasses(pid); });
    if (!anyPasses) return 0;

    std::size_t written = 0;
    while (written < out.size()) {
        if (packetOffset_ == kTsPacketSize) {
            packet_ = NextPassingPacket(demodulator);
            packetOffset_ = 0;
        }
        const std::size_t count = std::min(out.size() - written, kTsPacketSize - packetOffset_);
        std::copy_n(packet_.begin() + packetOffset_, count, out.begin() + written);
        packetOffset_ += count;
        written += count;
    }
    return written;
}

TsPacket StreamPipe::NextPassingPacket(const Demodulator& demodulator) {
    for (;;) {
        TsPacket packet = stream_->NextPacket();
        const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        if (demodulator.PidPasses(pid)) return packet;
    }
}

}  // namespace adapter
