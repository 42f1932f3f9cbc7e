#include "transport_stream.h"

#include <algorithm>
#include <cstring>

#include "test_picture.h"
#include "tone_audio.h"

namespace adapter {

namespace {

constexpr uint64_t kSystemClockHz = 27'000'000;
constexpr uint64_t kTableInterval = kSystemClockHz / 10;  // PAT and PMT ten times a second
constexpr uint64_t kSdtInterval = kSystemClockHz / 2;
constexpr uint64_t kPcrInterval = kSystemClockHz / 50;
constexpr uint64_t kPresentationDelay = 54000;  // 600 ms from capture to presentation, in 90 kHz ticks
constexpr uint64_t kTimestampMask = (uint64_t{1} << 33) - 1;
constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint16_t kOriginalNetworkId = 0x0001;
constexpr char kProvider[] = "winsim";
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kPayloadSize = kTsPacketSize - kHeaderSize;
constexpr std::size_t kPcrFieldSize = 8;  // adaptation field length, flags and the PCR

uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }
uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// Fills in the section length of a table section (its header and body) and appends its CRC.
std::vector<uint8_t> Finished(std::vector<uint8_t> section) {
    const std::size_t length = section.size() - 3 + 4;
    section[1] = static_cast<uint8_t>((section[1] & 0xF0) | (length >> 8));
    section[2] = static_cast<uint8_t>(length & 0xFF);
    const uint32_t crc = Crc32Mpeg(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

void PutTimestamp(std::vector<uint8_t>& out, uint64_t ticks) {
    ticks &= kTimestampMask;
    out.push_back(static_cast<uint8_t>(0x20 | ((ticks >> 29) & 0x0E) | 1));
    out.push_back(static_cast<uint8_t>(ticks >> 22));
    out.push_back(static_cast<uint8_t>(((ticks >> 14) & 0xFE) | 1));
    out.push_back(static_cast<uint8_t>(ticks >> 7));
    out.push_back(static_cast<uint8_t>(((ticks << 1) & 0xFE) | 1));
}

// A PES packet of one access unit with its presentation time (which is also its decoding time).
std::vector<uint8_t> PesOf(uint8_t streamId, const std::vector<uint8_t>& unit, uint64_t pts) {
    const std::size_t length = 3 + 5 + unit.size();
    std::vector<uint8_t> pes = {0x00, 0x00, 0x01, streamId};
    pes.push_back(length > 0xFFFF ? 0 : High(static_cast<uint16_t>(length)));  // 0: open length (video only)
    pes.push_back(length > 0xFFFF ? 0 : Low(static_cast<uint16_t>(length)));
    pes.insert(pes.end(), {0x84, 0x80, 5});  // aligned data, a PTS
    PutTimestamp(pes, pts);
    pes.insert(pes.end(), unit.begin(), unit.end());
    return pes;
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

TransportStream::TransportStream(const AntennaChannel& channel)
    : channel_(channel),
      audioFrame_(ToneAudioFrame((channel.programNumber + 2) % 3)),
      video_{.pid = kVideoPid, .streamId = 0xE0, .unitTicks = kFrameTicks},
      audio_{.pid = kAudioPid, .streamId = 0xC0, .unitTicks = kAudioFrameTicks} {}

TsPacket TransportStream::NextPacket() {
    const uint64_t now = ClockAt(packetIndex_++);
    if (now >= nextTables_) {
        nextTables_ += kTableInterval;
        tablesDue_ = 2;
        if (now >= nextSdt_) {
            nextSdt_ += kSdtInterval;
            tablesDue_ = 3;
        }
    }
    if (tablesDue_ > 0) {
        switch (tablesDue_--) {
        case 3:
            return Section(kSdtPid, Sdt());
        case 2:
            return Section(kPatPid, Pat());
        default:
            return Section(kPmtPid, Pmt());
        }
    }
    Refill(video_, now / 300);
    Refill(audio_, now / 300);
    if (now >= nextPcr_) {
        nextPcr_ += kPcrInterval;
        return PesPacket(video_, &now);
    }
    if (audio_.Pending()) return PesPacket(audio_, nullptr);
    if (video_.Pending()) return PesPacket(video_, nullptr);
    static const std::array<uint8_t, kPayloadSize> kStuffing = [] {
        std::array<uint8_t, kPayloadSize> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return Packet(kNullPid, false, nullptr, kStuffing.data(), kStuffing.size());
}

// The next access unit becomes a PES packet once the stream has sent the last one and its time has come.
void TransportStream::Refill(Elementary& stream, uint64_t now90kHz) {
    if (stream.Pending() || now90kHz < stream.nextUnit * stream.unitTicks) return;
    const uint64_t capture = stream.nextUnit * stream.unitTicks;
    stream.pes = PesOf(stream.streamId, &stream == &video_ ? EncodeTestPicture(stream.nextUnit) : audioFrame_,
                       capture + kPresentationDelay);
    stream.sent = 0;
    ++stream.nextUnit;
}

TsPacket TransportStream::PesPacket(Elementary& stream, const uint64_t* pcr) {
    const std::size_t room = kPayloadSize - (pcr ? kPcrFieldSize : 0);
    const std::size_t length = std::min(room, stream.pes.size() - stream.sent);
    const TsPacket packet = Packet(stream.pid, stream.sent == 0 && length > 0, pcr, stream.pes.data() + stream.sent, length);
    stream.sent += length;
    return packet;
}

// A packet with `length` payload bytes, an adaptation field with the PCR when given, and the
// adaptation field's stuffing where the payload leaves room. The continuity counter counts the
// packets that carry a payload.
TsPacket TransportStream::Packet(uint16_t pid, bool unitStart, const uint64_t* pcr, const uint8_t* payload,
                                 std::size_t length) {
    TsPacket packet;
    packet.fill(0xFF);
    const bool adaptation = pcr || length < kPayloadSize;
    uint8_t& counter = continuity_[pid];
    packet[0] = kTsSync;
    packet[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | (pid >> 8));
    packet[2] = Low(pid);
    packet[3] = static_cast<uint8_t>((adaptation ? 0x20 : 0x00) | (length > 0 ? 0x10 : 0x00) | counter);
    if (length > 0) counter = (counter + 1) & 0x0F;
    if (adaptation) {
        const std::size_t fieldLength = kPayloadSize - 1 - length;  // after its length byte
        packet[4] = static_cast<uint8_t>(fieldLength);
        if (fieldLength > 0) packet[5] = pcr ? 0x10 : 0x00;
        if (pcr) {
            const uint64_t base = (*pcr / 300) & kTimestampMask;
            const uint64_t extension = *pcr % 300;
            const uint8_t field[] = {static_cast<uint8_t>(base >> 25), static_cast<uint8_t>(base >> 17),
                                     static_cast<uint8_t>(base >> 9), static_cast<uint8_t>(base >> 1),
                                     static_cast<uint8_t>((base & 1) << 7 | 0x7E | extension >> 8),
                                     static_cast<uint8_t>(extension & 0xFF)};
            std::copy(std::begin(field), std::end(field), packet.begin() + 6);
        }
    }
    if (length > 0) std::memcpy(&packet[kTsPacketSize - length], payload, length);
    return packet;
}

// A table section behind a pointer field; the rest of the packet is stuffing.
TsPacket TransportStream::Section(uint16_t pid, std::vector<uint8_t> section) {
    section.insert(section.begin(), 0);  // pointer field
    section.resize(kPayloadSize, 0xFF);
    return Packet(pid, true, nullptr, section.data(), section.size());
}

std::vector<uint8_t> TransportStream::Pat() const {
    const uint16_t programme = channel_.programNumber;
    return Finished({0x00, 0xB0, 0, High(programme), Low(programme), 0xC1, 0x00, 0x00, High(programme),
                     Low(programme), static_cast<uint8_t>(0xE0 | High(kPmtPid)), Low(kPmtPid)});
}

std::vector<uint8_t> TransportStream::Pmt() const {
    const uint16_t programme = channel_.programNumber;
    return Finished({0x02, 0xB0, 0, High(programme), Low(programme), 0xC1, 0x00, 0x00,
                     static_cast<uint8_t>(0xE0 | High(kVideoPid)), Low(kVideoPid), 0xF0, 0x00,
                     kStreamTypeMpeg2Video, static_cast<uint8_t>(0xE0 | High(kVideoPid)), Low(kVideoPid), 0xF0, 0x00,
                     kStreamTypeMpeg1Audio, static_cast<uint8_t>(0xE0 | High(kAudioPid)), Low(kAudioPid), 0xF0, 0x00});
}

// The service description: the programme as a digital television service with its provider and name.
std::vector<uint8_t> TransportStream::Sdt() const {
    const uint16_t programme = channel_.programNumber;
    const std::string& name = channel_.serviceName;
    const std::string provider = kProvider;
    // Digital television, the provider's and the service's names, each behind its length.
    const std::string service = std::string{char{0x01}, static_cast<char>(provider.size())} + provider +
                                static_cast<char>(name.size()) + name;
    std::vector<uint8_t> descriptor = {0x48, static_cast<uint8_t>(service.size())};
    descriptor.insert(descriptor.end(), service.begin(), service.end());
    std::vector<uint8_t> section = {0x42, 0xF0, 0, High(programme), Low(programme), 0xC1, 0x00, 0x00,
                                    High(kOriginalNetworkId), Low(kOriginalNetworkId), 0xFF,
                                    High(programme), Low(programme), 0xFC,
                                    static_cast<uint8_t>(0x80 | (descriptor.size() >> 8)),  // running
                                    static_cast<uint8_t>(descriptor.size() & 0xFF)};
    section.insert(section.end(), descriptor.begin(), descriptor.end());
    return Finished(std::move(section));
}

uint64_t TransportStream::ClockAt(uint64_t packetIndex) const {
    return packetIndex * kTsPacketSize * 8 * kSystemClockHz / channel_.bitrate;
}

}  // namespace adapter
