// The multiplex of one channel as an MPEG-2 transport stream: PAT, PMT and one programme with a
// video and an audio elementary stream, PCR on the video PID, continuity counters per PID.
#pragma once

#include <array>
#include <cstdint>

#include "adapter/dvbt_adapter.h"

namespace adapter {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr uint8_t kTsSync = 0x47;
inline constexpr uint16_t kPatPid = 0x0000;
inline constexpr uint16_t kPmtPid = 0x0100;
inline constexpr uint16_t kVideoPid = 0x0101;  // also carries the PCR
inline constexpr uint16_t kAudioPid = 0x0102;
inline constexpr uint16_t kStreamPids[] = {kPatPid, kPmtPid, kVideoPid, kAudioPid};

using TsPacket = std::array<uint8_t, kTsPacketSize>;

class TransportStream {
public:
    // One cycle: PAT, PMT, then the video packets and the audio packets.
    static constexpr int kVideoPacketsPerCycle = 30;
    static constexpr int kAudioPacketsPerCycle = 8;
    static constexpr int kPacketsPerCycle = 2 + kVideoPacketsPerCycle + kAudioPacketsPerCycle;

    explicit TransportStream(const AntennaChannel& channel) : channel_(channel) {}

    const AntennaChannel& Channel() const { return channel_; }
    TsPacket NextPacket();

private:
    TsPacket Pat();
    TsPacket Pmt();
    TsPacket Video(int indexInCycle);
    TsPacket Audio(int indexInCycle);
    TsPacket Start(uint16_t pid, bool unitStart, bool adaptation);
    void FillPayload(TsPacket& packet, std::size_t from);
    uint64_t ClockAt(uint64_t packetIndex) const;  // 27 MHz ticks since the stream began

    AntennaChannel channel_;
    uint64_t packetIndex_ = 0;
    std::array<uint8_t, 0x2000> continuity_{};  // per PID
    uint8_t payloadByte_ = 0;
};

uint32_t Crc32Mpeg(const uint8_t* data, std::size_t length);

}  // namespace adapter
