#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/ts_check.h"
#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

constexpr std::size_t kPacket = 188;
constexpr uint8_t kDemod = kDemodDefaultAddress;

struct Packet {
    uint16_t pid;
    bool unitStart;
    uint8_t continuity;
    std::vector<uint8_t> adaptation;  // without its length byte
    std::vector<uint8_t> payload;
};

std::vector<Packet> Parse(const std::vector<uint8_t>& bytes) {
    std::vector<Packet> packets;
    for (std::size_t at = 0; at + kPacket <= bytes.size(); at += kPacket) {
        const uint8_t* p = &bytes[at];
        EXPECT_EQ(p[0], 0x47) << "sync at " << at;
        Packet packet{static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]), (p[1] & 0x40) != 0,
                      static_cast<uint8_t>(p[3] & 0x0F), {}, {}};
        std::size_t payload = 4;
        if (p[3] & 0x20) {
            packet.adaptation.assign(p + 5, p + 5 + p[4]);
            payload += 1 + p[4];
        }
        if (p[3] & 0x10) packet.payload.assign(p + payload, p + kPacket);
        packets.push_back(packet);
    }
    return packets;
}

uint32_t Crc32(const uint8_t* data, std::size_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((crc >> 31) ^ (data[i] >> bit)) & 1;
            crc = (crc << 1) ^ (feedback ? 0x04C11DB7 : 0);
        }
    }
    return crc;
}

// The section behind the pointer field, checked against its CRC.
std::vector<uint8_t> Section(const Packet& packet) {
    EXPECT_TRUE(packet.unitStart);
    const std::size_t start = 1 + packet.payload.at(0);
    const std::size_t length = 3 + ((packet.payload.at(start + 1) & 0x0F) << 8 | packet.payload.at(start + 2));
    std::vector<uint8_t> section(packet.payload.begin() + start, packet.payload.begin() + start + length);
    EXPECT_EQ(Crc32(section.data(), section.size()), 0u) << "CRC of table " << int(section[0]);
    return section;
}

uint64_t Pcr(const Packet& packet) {
    const std::vector<uint8_t>& a = packet.adaptation;
    const uint64_t base = uint64_t{a.at(1)} << 25 | a.at(2) << 17 | a.at(3) << 9 | a.at(4) << 1 | a.at(5) >> 7;
    return base * 300 + ((a.at(5) & 1) << 8 | a.at(6));
}

class StreamTest : public AdapterTest {
protected:
    // A locked demodulator with its output on and the bridge streaming.
    StreamTest() {
        TuneTo(474'000'000);
        Send({7, 1});
    }

    // Waits as long as the multiplex takes to carry `length` bytes, then reads them, a FIFO's worth
    // at a time.
    std::vector<uint8_t> Read(std::size_t length) {
        std::vector<uint8_t> bytes;
        while (bytes.size() < length) {
            const std::size_t part = std::min(length - bytes.size(), kStreamFifoBytes / 2);
            Advance(TimeFor(part));
            const Answer answer = Receive(part, kStreamEndpoint);
            EXPECT_EQ(answer.status, TransferStatus::Ok);
            if (answer.status != TransferStatus::Ok) break;
            bytes.insert(bytes.end(), answer.bytes.begin(), answer.bytes.end());
        }
        return bytes;
    }

    void ExpectSilent() {
        Advance(std::chrono::milliseconds(100));
        EXPECT_EQ(Receive(kPacket, kStreamEndpoint).status, TransferStatus::Timeout);
    }
};

TEST_F(StreamTest, NothingFlowsUnlessStreamingLockedAwakeAndOutputOn) {
    ASSERT_EQ(Read(kPacket).size(), kPacket);
    const std::vector<std::vector<uint8_t>> stoppers = {
        {7, 2},                                    // stream off
        {7, 0},                                    // bridge asleep
        {3, kDemod, 0x00, 0xCE, 0x00, 0x08},       // demodulator output off
        {3, kDemod, 0x04, 0x0D, 0x00, 0x03},       // demodulator powered down
    };
    for (const std::vector<uint8_t>& stopper : stoppers) {
        SCOPED_TRACE(testing::PrintToString(stopper));
        Plug();
        TuneTo(474'000'000);
        Send({7, 1});
        ASSERT_EQ(Read(kPacket).size(), kPacket);
        Send(stopper);
        ExpectSilent();
    }
    Plug();
    Send({7, 1});
    TuneTo(506'000'000);  // no channel there
    ExpectSilent();
    EXPECT_EQ(adapter->StreamBytesSent(), 0u);
}

// The service name and provider of the first service an SDT describes.
std::pair<std::string, std::string> ServiceOf(const std::vector<uint8_t>& sdt) {
    const uint8_t* descriptor = &sdt.at(16);
    EXPECT_EQ(descriptor[0], 0x48);  // service descriptor
    EXPECT_EQ(descriptor[2], 0x01);  // digital television
    const std::size_t providerLength = descriptor[3];
    const std::string provider(descriptor + 4, descriptor + 4 + providerLength);
    const uint8_t* name = descriptor + 4 + providerLength;
    return {std::string(name + 1, name + 1 + name[0]), provider};
}

TEST_F(StreamTest, TheStreamIsAValidMultiplexOfTheLockedChannel) {
    constexpr std::size_t kSecond = 19'905'882 / (kPacket * 8);  // packets in a second of the multiplex
    const std::vector<uint8_t> bytes = Read(kSecond * kPacket);
    const bdatest::TsReport report = bdatest::CheckTransportStream(bytes);
    EXPECT_TRUE(report.Valid()) << report.pesErrors << " " << report.ptsErrors << " " << report.timingErrors;
    EXPECT_EQ(report.programmes, (std::map<uint16_t, uint16_t>{{1, 0x100}}));
    EXPECT_EQ(report.elementaryPids, (std::set<uint16_t>{0x101, 0x102}));
    const std::vector<Packet> packets = Parse(bytes);
    ASSERT_EQ(packets.size(), kSecond);
    EXPECT_EQ(adapter->StreamBytesSent(), kSecond * kPacket);

    std::map<uint16_t, int> count;
    for (std::size_t index = 0; index < packets.size(); ++index) {
        const Packet& packet = packets[index];
        ++count[packet.pid];
        if (packet.pid == 0x0000) {
            const std::vector<uint8_t> pat = Section(packet);
            ASSERT_EQ(pat.size(), 16u);
            EXPECT_EQ(pat[0], 0x00);
            EXPECT_EQ(pat[8] << 8 | pat[9], 1);                 // programme 1 ...
            EXPECT_EQ((pat[10] & 0x1F) << 8 | pat[11], 0x100);  // ... with its PMT on PID 0x100
        } else if (packet.pid == 0x100) {
            const std::vector<uint8_t> pmt = Section(packet);
            ASSERT_EQ(pmt.size(), 26u);
            EXPECT_EQ(pmt[0], 0x02);
            EXPECT_EQ(pmt[3] << 8 | pmt[4], 1);
            EXPECT_EQ((pmt[8] & 0x1F) << 8 | pmt[9], 0x101);  // the PCR's PID
            EXPECT_EQ(std::vector<uint8_t>(pmt.begin() + 12, pmt.begin() + 22),
                      (std::vector<uint8_t>{0x02, 0xE1, 0x01, 0xF0, 0x00, 0x03, 0xE1, 0x02, 0xF0, 0x00}));
        } else if (packet.pid == 0x11) {
            const std::vector<uint8_t> sdt = Section(packet);
            EXPECT_EQ(sdt[0], 0x42);
            EXPECT_EQ(sdt[11] << 8 | sdt[12], 1);  // the service is the programme
            EXPECT_EQ(ServiceOf(sdt), (std::pair<std::string, std::string>{"Test Card One", "winsim"}));
        } else if (!packet.adaptation.empty() && (packet.adaptation[0] & 0x10)) {
            // The PCR is the packet's time at the multiplex rate.
            EXPECT_EQ(packet.pid, 0x101);
            EXPECT_NEAR(double(Pcr(packet)), double(index * kPacket * 8 * 27'000'000 / 19'905'882), 1.0);
        }
        if (packet.unitStart && packet.pid == 0x101) {  // a picture with its sequence header: 720x576
            EXPECT_EQ(std::vector<uint8_t>(packet.payload.begin() + 14, packet.payload.begin() + 21),
                      (std::vector<uint8_t>{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40}));
        }
        if (packet.unitStart && packet.pid == 0x102) {  // an MPEG-1 Layer II frame at 128 kbit/s, 48 kHz, mono
            EXPECT_EQ(std::vector<uint8_t>(packet.payload.begin() + 14, packet.payload.begin() + 18),
                      (std::vector<uint8_t>{0xFF, 0xFD, 0x84, 0xC0}));
        }
    }
    EXPECT_EQ(count[0x0000], 10);  // the tables ten times a second, the SDT twice
    EXPECT_EQ(count[0x0100], 10);
    EXPECT_EQ(count[0x0011], 2);
    EXPECT_GT(count[0x1FFF], 0);  // null packets where the programme leaves room

    // A picture every 40 ms and an audio frame every 24 ms, presented 600 ms after they were taken.
    ASSERT_GE(report.pts.at(0x101).size(), 23u);
    EXPECT_EQ(report.pts.at(0x101)[0], 54000u);
    EXPECT_EQ(report.pts.at(0x101)[1], 54000u + 3600);
    ASSERT_GE(report.pts.at(0x102).size(), 40u);
    EXPECT_EQ(report.pts.at(0x102)[0], 54000u);
    EXPECT_EQ(report.pts.at(0x102)[1], 54000u + 2160);
}

// A broken PES header or time stamp is what the checker of the other tests finds.
TEST_F(StreamTest, TheCheckerFindsBrokenPesPackets) {
    const std::vector<uint8_t> good = Read(5000 * kPacket);
    ASSERT_TRUE(bdatest::CheckTransportStream(good).Valid());
    // The third audio PES: its start code, its length, its PTS and a PTS marker bit broken in turn.
    std::vector<std::size_t> audioStarts;
    for (std::size_t at = 0; at < good.size(); at += kPacket) {
        if ((good[at + 1] & 0x40) && ((good[at + 1] & 0x1F) << 8 | good[at + 2]) == 0x102) audioStarts.push_back(at);
    }
    ASSERT_GE(audioStarts.size(), 3u);
    const std::size_t pes = audioStarts[2] + 4;
    struct Break {
        std::size_t offset;
        uint8_t value;
        std::size_t bdatest::TsReport::*counter;
    };
    const Break breaks[] = {{2, 0x02, &bdatest::TsReport::pesErrors},
                            {5, 0x00, &bdatest::TsReport::pesErrors},
                            {12, static_cast<uint8_t>(good[pes + 12] + 2), &bdatest::TsReport::ptsErrors},
                            {13, static_cast<uint8_t>(good[pes + 13] & 0xFE), &bdatest::TsReport::pesErrors}};
    for (const Break& broken : breaks) {
        SCOPED_TRACE(broken.offset);
        std::vector<uint8_t> bytes = good;
        bytes[pes + broken.offset] = broken.value;
        const bdatest::TsReport report = bdatest::CheckTransportStream(bytes);
        EXPECT_FALSE(report.Valid());
        EXPECT_GT(report.*broken.counter, 0u);
    }
}

TEST_F(StreamTest, TransfersCutPacketsWhereverTheHostAsks) {
    std::vector<uint8_t> bytes = Read(100);
    const std::vector<uint8_t> rest = Read(4 * kPacket - 100);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    const std::vector<Packet> packets = Parse(bytes);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].pid, 0x0011);
    EXPECT_EQ(packets[1].pid, 0x0000);
    EXPECT_EQ(packets[2].pid, 0x0100);
    EXPECT_EQ(packets[3].pid, 0x0101);
}

TEST_F(StreamTest, AnotherChannelCarriesItsOwnService) {
    TuneTo(522'000'000);
    const std::vector<Packet> packets = Parse(Read(3 * kPacket));
    const std::vector<uint8_t> sdt = Section(packets.at(0));
    EXPECT_EQ(sdt[11] << 8 | sdt[12], 2);
    EXPECT_EQ(ServiceOf(sdt).first, "Test Card Two");
    const std::vector<uint8_t> pat = Section(packets.at(1));
    EXPECT_EQ(pat[8] << 8 | pat[9], 2);
    EXPECT_EQ(packets.at(1).continuity, 0);  // a new multiplex starts its own counters
}

TEST_F(StreamTest, ThePidFilterPassesOnlyTheListedPids) {
    WriteDemod(kDemod, 0x00D4, 0x2000 | 0x0102);
    WriteDemod(kDemod, 0x00D5, 0x0100);  // without bit 13 the slot is unused
    WriteDemod(kDemod, 0x00CE, 0x0010);  // filter on, output on
    Advance(std::chrono::milliseconds(200));  // an audio frame fills three packets every 24 ms
    for (const Packet& packet : Parse(Read(20 * kPacket))) EXPECT_EQ(packet.pid, 0x0102);

    WriteDemod(kDemod, 0x00D4, 0x2000 | 0x0200);
    while (Receive(kPacket, kStreamEndpoint).status == TransferStatus::Ok) {
    }  // what the FIFO took before the change
    ExpectSilent();  // nothing of the programme passes
    WriteDemod(kDemod, 0x00CE, 0x0000);
    EXPECT_EQ(Read(kPacket).size(), kPacket);
}

// A PID listed in two slots passes until both let it go; a slot that takes another PID drops the old one.
TEST_F(StreamTest, ThePidFilterFollowsEverySlotWrite) {
    WriteDemod(kDemod, 0x00CE, 0x0010);
    struct Step {
        uint16_t reg, value;
        std::set<uint16_t> passing;
    };
    const Step steps[] = {
        {0x00D4, 0x2000 | 0x0102, {0x0102}},
        {0x00F3, 0x2000 | 0x0102, {0x0102}},          // the last slot holds it too
        {0x00D4, 0x0000, {0x0102}},                   // still listed in slot 31
        {0x00F3, 0x2000 | 0x0000, {0x0000}},          // slot 31 now holds the PAT
        {0x00D5, 0x2000 | 0x0100, {0x0000, 0x0100}},
        {0x00F4, 0x2000 | 0x0101, {0x0000, 0x0100}},  // beyond the 32 slots
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reg);
        WriteDemod(kDemod, step.reg, step.value);
        while (Receive(kPacket, kStreamEndpoint).status == TransferStatus::Ok) {
        }  // what the FIFO took before the change
        Advance(std::chrono::milliseconds(200));  // two rounds of the tables
        std::set<uint16_t> seen;
        for (Answer answer; (answer = Receive(kPacket, kStreamEndpoint)).status == TransferStatus::Ok;) {
            seen.insert(Parse(answer.bytes).at(0).pid);
        }
        EXPECT_EQ(seen, step.passing);
    }
}

TEST_F(StreamTest, TheMultiplexArrivesAtItsBitRate) {
    constexpr std::size_t kLength = 210 * kPacket;  // 15.9 ms of the multiplex
    Advance(std::chrono::milliseconds(15));
    EXPECT_EQ(Receive(kLength, kStreamEndpoint).status, TransferStatus::Timeout);
    Advance(std::chrono::milliseconds(1));  // 211 packets by now
    EXPECT_EQ(Receive(kLength, kStreamEndpoint).bytes.size(), kLength);
    EXPECT_EQ(Receive(2 * kPacket, kStreamEndpoint).status, TransferStatus::Timeout);
    EXPECT_EQ(Receive(kPacket, kStreamEndpoint).bytes.size(), kPacket);
    EXPECT_EQ(adapter->StreamPacketsLost(), 0u);
}

// The FIFO keeps the oldest packets; the newer ones are lost until it has room again.
TEST_F(StreamTest, AFullFifoLosesPacketsAndTheReaderSeesTheGap) {
    Read(40 * kPacket);
    Advance(std::chrono::seconds(1));  // nobody reads: about 13,235 packets for a FIFO of 2048
    const std::vector<Packet> kept = Parse(Read(kStreamFifoBytes));
    EXPECT_EQ(kept.size(), kStreamFifoBytes / kPacket);
    EXPECT_GT(adapter->StreamPacketsLost(), 11000u);
    EXPECT_LT(adapter->StreamPacketsLost(), 13300u);
    const std::vector<Packet> later = Parse(Read(400 * kPacket));  // 30 ms: a PCR at least

    // The programme clock jumps by most of the second that was lost.
    auto pcrs = [](const std::vector<Packet>& packets) {
        std::vector<uint64_t> found;
        for (const Packet& packet : packets) {
            if (!packet.adaptation.empty() && (packet.adaptation[0] & 0x10)) found.push_back(Pcr(packet));
        }
        return found;
    };
    const std::vector<uint64_t> before = pcrs(kept);
    const std::vector<uint64_t> after = pcrs(later);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.front() - before.back(), 27'000'000u * 8 / 10);
}

TEST_F(StreamTest, StreamTransfersAreNotPartOfTheBridgeTrace) {
    adapter->ClearTraces();
    Read(kPacket);
    EXPECT_TRUE(adapter->BridgeTrace().empty());
}

}  // namespace
}  // namespace adapter::test
