// What the bridge sends on its stream pipe: the transport stream of the channel the demodulator is
// locked to, through the demodulator's PID filter, cut into transfers of whatever length the host
// asks for (a packet can span two transfers).
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "transport_stream.h"

namespace adapter {

class Demodulator;

class StreamPipe {
public:
    // Fills `out` with the stream; 0 when nothing flows (no lock or no PID passes the filter).
    std::size_t Fill(std::span<uint8_t> out, const Demodulator& demodulator);

private:
    TsPacket NextPassingPacket(const Demodulator& demodulator);

    std::optional<TransportStream> stream_;
    TsPacket packet_{};
    std::size_t packetOffset_ = kTsPacketSize;  // where the rest of the current packet starts
};

}  // namespace adapter
