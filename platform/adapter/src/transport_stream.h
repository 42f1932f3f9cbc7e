// The multiplex of one channel as an MPEG-2 transport stream at the channel's bit rate: PAT, PMT and
// SDT, one programme (the test card's MPEG-2 video carrying the PCR, and a tone as MPEG-1 Layer II
// audio), each picture and audio frame in a PES packet of its own with its PTS, and null packets
// where the programme leaves room. Time is the packet's place in the multiplex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "adapter/dvbt_adapter.h"

namespace adapter {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr uint8_t kTsSync = 0x47;
inline constexpr uint16_t kPatPid = 0x0000;
inline constexpr uint16_t kSdtPid = 0x0011;
inline constexpr uint16_t kPmtPid = 0x0100;
inline constexpr uint16_t kVideoPid = 0x0101;  // also carries the PCR
inline constexpr uint16_t kAudioPid = 0x0102;
inline constexpr uint16_t kNullPid = 0x1FFF;

using TsPacket = std::array<uint8_t, kTsPacketSize>;

class TransportStream {
public:
    explicit TransportStream(const AntennaChannel& channel);

    const AntennaChannel& Channel() const { return channel_; }
    TsPacket NextPacket();

private:
    // An elementary stream's access units, each sent as one PES packet from its capture time on.
    struct Elementary {
        uint16_t pid;
        uint8_t streamId;
        uint64_t unitTicks;      // 90 kHz ticks per access unit
        uint64_t nextUnit = 0;   // the access unit to packetise next
        std::vector<uint8_t> pes = {};
        std::size_t sent = 0;    // bytes of `pes` sent
        bool Pending() const { return sent < pes.size(); }
    };

    void Refill(Elementary& stream, uint64_t now90kHz);
    TsPacket Section(uint16_t pid, std::vector<uint8_t> section);
    TsPacket PesPacket(Elementary& stream, const uint64_t* pcr);
    TsPacket Packet(uint16_t pid, bool unitStart, const uint64_t* pcr, const uint8_t* payload, std::size_t length);
    std::vector<uint8_t> Pat() const;
    std::vector<uint8_t> Pmt() const;
    std::vector<uint8_t> Sdt() const;
    uint64_t ClockAt(uint64_t packetIndex) const;  // 27 MHz ticks since the stream began

    AntennaChannel channel_;
    std::vector<uint8_t> audioFrame_;
    Elementary video_;
    Elementary audio_;
    uint64_t packetIndex_ = 0;
    uint64_t nextTables_ = 0;  // 27 MHz time of the next PAT and PMT
    uint64_t nextSdt_ = 0;
    uint64_t nextPcr_ = 0;
    int tablesDue_ = 0;        // of PAT, PMT, SDT still to send in this round
    std::array<uint8_t, 0x2000> continuity_{};  // per PID
};

uint32_t Crc32Mpeg(const uint8_t* data, std::size_t length);

}  // namespace adapter
