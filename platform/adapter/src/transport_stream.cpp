#include "transport_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace adapter {

namespace {

constexpr uint64_t kSystemClockHz = 27'000'000;
constexpr uint64_t kPtsLeadTicks = 9000;  // presentation 100 ms after arrival, in 90 kHz ticks
constexpr uint8_t kStreamTypeVideo = 0x02;
constexpr uint8_t kStreamTypeAudio = 0x03;
constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kPesHeaderSize = 14;

// A PSI section (its table header and body) behind a pointer field, with its CRC appended.
TsPacket PlaceSection(TsPacket packet, std::vector<uint8_t> section) {
    const uint32_t crc = Crc32Mpeg(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
    packet[kHeaderSize] = 0;  // pointer field
    std::copy(section.begin(), section.end(), packet.begin() + kHeaderSize + 1);
    return packet;
}

void PutPts(uint8_t* out, uint64_t pts) {
    out[0] = static_cast<uint8_t>(0x20 | ((pts >> 29) & 0x0E) | 1);
    out[1] = static_cast<uint8_t>(pts >> 22);
    out[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
    out[3] = static_cast<uint8_t>(pts >> 7);
    out[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
}

// A PES header with a PTS; length 0 leaves a video packet's length open.
void PutPesHeader(uint8_t* out, uint8_t streamId, uint16_t length, uint64_t pts) {
    const uint8_t header[] = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length & 0xFF), 0x80, 0x80, 0x05};
    std::copy(std::begin(header), std::end(header), out);
    PutPts(out + 9, pts);
}

}  // namespace

uint32_t Crc32Mpeg(const uint8_t* data, std::size_t length) {
    static const std::array<uint32_t, 256> kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
            table[byte] = crc;
        }
        return table;
    }();
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable[(crc >> 24) ^ data[i]];
    return crc;
}

TsPacket TransportStream::NextPacket() {
    const int index = static_cast<int>(packetIndex_ % kPacketsPerCycle);
    TsPacket packet;
    if (index == 0) {
        packet = Pat();
    } else if (index == 1) {
        packet = Pmt();
    } else if (index < 2 + kVideoPacketsPerCycle) {
        packet = Video(index - 2);
    } else {
        packet = Audio(index - 2 - kVideoPacketsPerCycle);
    }
    ++packetIndex_;
    return packet;
}

TsPacket TransportStream::Start(uint16_t pid, bool unitStart, bool adaptation) {
    TsPacket packet;
    packet.fill(0xFF);
    uint8_t& counter = continuity_[pid];
    packet[0] = kTsSync;
    packet[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | (pid >> 8));
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    packet[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | counter);
    counter = (counter + 1) & 0x0F;
    return packet;
}

TsPacket TransportStream::Pat() {
    const uint16_t tsId = channel_.programNumber;
    return PlaceSection(Start(kPatPid, true, false),
                        {0x00, 0xB0, 13, static_cast<uint8_t>(tsId >> 8), static_cast<uint8_t>(tsId & 0xFF),
                         0xC1, 0x00, 0x00, static_cast<uint8_t>(channel_.programNumber >> 8),
                         static_cast<uint8_t>(channel_.programNumber & 0xFF), 0xE0 | (kPmtPid >> 8),
                         kPmtPid & 0xFF});
}

TsPacket TransportStream::Pmt() {
    return PlaceSection(Start(kPmtPid, true, false),
                        {0x02, 0xB0, 23, static_cast<uint8_t>(channel_.programNumber >> 8),
                         static_cast<uint8_t>(channel_.programNumber & 0xFF), 0xC1, 0x00, 0x00,
                         0xE0 | (kVideoPid >> 8), kVideoPid & 0xFF, 0xF0, 0x00,
                         kStreamTypeVideo, 0xE0 | (kVideoPid >> 8), kVideoPid & 0xFF, 0xF0, 0x00,
                         kStreamTypeAudio, 0xE0 | (kAudioPid >> 8), kAudioPid & 0xFF, 0xF0, 0x00});
}

// The first video packet of a cycle starts a PES packet and carries the PCR.
TsPacket TransportStream::Video(int indexInCycle) {
    const bool first = indexInCycle == 0;
    TsPacket packet = Start(kVideoPid, first, first);
    std::size_t at = kHeaderSize;
    if (first) {
        const uint64_t clock = ClockAt(packetIndex_);
        const uint64_t base = (clock / 300) & ((uint64_t{1} << 33) - 1);
        const uint64_t extension = clock % 300;
        const uint8_t field[] = {7,
                                 0x10,  // PCR present
                                 static_cast<uint8_t>(base >> 25),
                                 static_cast<uint8_t>(base >> 17),
                                 static_cast<uint8_t>(base >> 9),
                                 static_cast<uint8_t>(base >> 1),
                                 static_cast<uint8_t>((base & 1) << 7 | 0x7E | extension >> 8),
                                 static_cast<uint8_t>(extension & 0xFF)};
        std::copy(std::begin(field), std::end(field), packet.begin() + at);
        at += sizeof field;
        PutPesHeader(&packet[at], kVideoStreamId, 0, base + kPtsLeadTicks);
        at += kPesHeaderSize;
    }
    FillPayload(packet, at);
    return packet;
}

// The audio packets of a cycle carry one PES packet of known length.
TsPacket TransportStream::Audio(int indexInCycle) {
    const bool first = indexInCycle == 0;
    TsPacket packet = Start(kAudioPid, first, false);
    std::size_t at = kHeaderSize;
    if (first) {
        constexpr std::size_t kPesBytes = kAudioPacketsPerCycle * (kTsPacketSize - kHeaderSize);
        const uint64_t pts = (ClockAt(packetIndex_) / 300 + kPtsLeadTicks) & ((uint64_t{1} << 33) - 1);
        PutPesHeader(&packet[at], kAudioStreamId, kPesBytes - 6, pts);
        at += kPesHeaderSize;
    }
    FillPayload(packet, at);
    return packet;
}

// The payload bytes count up from one packet to the next.
void TransportStream::FillPayload(TsPacket& packet, std::size_t from) {
    static const std::array<uint8_t, 512> kRamp = [] {
        std::array<uint8_t, 512> ramp{};
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
        return ramp;
    }();
    const std::size_t length = kTsPacketSize - from;
    std::memcpy(&packet[from], &kRamp[payloadByte_], length);
    payloadByte_ = static_cast<uint8_t>(payloadByte_ + length);
}

uint64_t TransportStream::ClockAt(uint64_t packetIndex) const {
    return packetIndex * kTsPacketSize * 8 * kSystemClockHz / channel_.bitrate;
}

}  // namespace adapter
