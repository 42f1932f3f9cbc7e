// What the bridge sends on its stream pipe. While the stream flows (bridge streaming and awake,
// demodulator output on and locked), the multiplex of the locked channel arrives at its bit rate on
// the adapter's clock; the packets that pass the demodulator's PID filter enter the bridge's FIFO,
// and a read takes bytes from it (a packet can span two reads). What the full FIFO cannot take is lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transport_stream.h"

namespace adapter {

class Demodulator;

class StreamPipe {
public:
    StreamPipe() : fifo_(kStreamFifoBytes) {}

    // Brings the multiplex up to `now` under the conditions that held since the last update.
    // `flowing` tells whether the bridge passes the stream at all.
    void Update(std::chrono::nanoseconds now, bool flowing, const Demodulator& demodulator);

    // Moves out.size() bytes from the FIFO; 0 while it holds fewer.
    std::size_t Take(std::span<uint8_t> out);

    std::size_t PacketsLost() const { return packetsLost_; }

private:
    void Restart(std::chrono::nanoseconds now);
    void Clear() { head_ = size_ = 0; }
    void Push(const TsPacket& packet);

    std::optional<TransportStream> stream_;
    std::chrono::nanoseconds flowStart_{};
    uint64_t packetsProduced_ = 0;
    // A ring of whole packets: the FIFO's size is a multiple of the packet size and packets enter
    // at packet boundaries, so a packet never wraps; reads may.
    std::vector<uint8_t> fifo_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t packetsLost_ = 0;
};

}  // namespace adapter
