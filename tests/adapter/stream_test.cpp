#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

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

    // Waits as long as the multiplex takes to carry `length` bytes, then reads them.
    std::vector<uint8_t> Read(std::size_t length) {
        Advance(TimeFor(length));
        const Answer answer = Receive(length, kStreamEndpoint);
        EXPECT_EQ(answer.status, TransferStatus::Ok);
        return answer.bytes;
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

TEST_F(StreamTest, TheStreamIsAValidMultiplexOfTheLockedChannel) {
    constexpr int kCycles = 5;
    const std::vector<Packet> packets = Parse(Read(kCycles * 40 * kPacket));
    ASSERT_EQ(packets.size(), kCycles * 40u);
    EXPECT_EQ(adapter->StreamBytesSent(), kCycles * 40 * kPacket);

    std::map<uint16_t, int> count;
    std::map<uint16_t, uint8_t> lastContinuity;
    std::vector<uint64_t> pcrs;
    for (const Packet& packet : packets) {
        if (lastContinuity.contains(packet.pid)) {
            EXPECT_EQ(packet.continuity, (lastContinuity[packet.pid] + 1) & 0x0F) << "PID " << packet.pid;
        }
        lastContinuity[packet.pid] = packet.continuity;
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
            const uint16_t pcrPid = (pmt[8] & 0x1F) << 8 | pmt[9];
            EXPECT_EQ(pcrPid, 0x101);
            EXPECT_EQ(std::vector<uint8_t>(pmt.begin() + 12, pmt.begin() + 22),
                      (std::vector<uint8_t>{0x02, 0xE1, 0x01, 0xF0, 0x00, 0x03, 0xE1, 0x02, 0xF0, 0x00}));
        } else if (!packet.adaptation.empty() && (packet.adaptation[0] & 0x10)) {
            EXPECT_EQ(packet.pid, 0x101);
            pcrs.push_back(Pcr(packet));
        }
        if (packet.unitStart && packet.pid >= 0x101) {
            EXPECT_EQ(std::vector<uint8_t>(packet.payload.begin(), packet.payload.begin() + 4),
                      (std::vector<uint8_t>{0, 0, 1, static_cast<uint8_t>(packet.pid == 0x101 ? 0xE0 : 0xC0)}));
        }
    }
    EXPECT_EQ(count[0x0000], kCycles);
    EXPECT_EQ(count[0x0100], kCycles);
    EXPECT_EQ(count[0x0101], kCycles * 30);
    EXPECT_EQ(count[0x0102], kCycles * 8);

    // One PCR per cycle, advancing by 40 packets' time at the multiplex rate.
    ASSERT_EQ(pcrs.size(), std::size_t{kCycles});
    const uint64_t expected = 40ull * kPacket * 8 * 27'000'000 / 19'905'882;
    for (std::size_t i = 1; i < pcrs.size(); ++i) {
        EXPECT_NEAR(double(pcrs[i] - pcrs[i - 1]), double(expected), 1.0);
    }
}

TEST_F(StreamTest, TransfersCutPacketsWhereverTheHostAsks) {
    std::vector<uint8_t> bytes = Read(100);
    const std::vector<uint8_t> rest = Read(3 * kPacket - 100);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    const std::vector<Packet> packets = Parse(bytes);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].pid, 0x0000);
    EXPECT_EQ(packets[1].pid, 0x0100);
    EXPECT_EQ(packets[2].pid, 0x0101);
}

TEST_F(StreamTest, AnotherChannelCarriesItsOwnProgramme) {
    TuneTo(522'000'000);
    const std::vector<Packet> packets = Parse(Read(2 * kPacket));
    const std::vector<uint8_t> pat = Section(packets.at(0));
    EXPECT_EQ(pat[8] << 8 | pat[9], 2);
    EXPECT_EQ(packets.at(0).continuity, 0);  // a new multiplex starts its own counters
}

TEST_F(StreamTest, ThePidFilterPassesOnlyTheListedPids) {
    WriteDemod(kDemod, 0x00D4, 0x2000 | 0x0102);
    WriteDemod(kDemod, 0x00D5, 0x0100);  // without bit 13 the slot is unused
    WriteDemod(kDemod, 0x00CE, 0x0010);  // filter on, output on
    Advance(TimeFor(100 * kPacket));     // one packet in five is audio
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
        Advance(TimeFor(400 * kPacket));  // ten cycles of the multiplex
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
    const std::vector<Packet> later = Parse(Read(40 * kPacket));

    // The programme clock jumps by most of the second that was lost.
    std::vector<uint64_t> pcrs;
    for (const std::vector<Packet>* packets : {&kept, &later}) {
        for (const Packet& packet : *packets) {
            if (!packet.adaptation.empty() && (packet.adaptation[0] & 0x10)) pcrs.push_back(Pcr(packet));
        }
    }
    ASSERT_GE(pcrs.size(), 2u);
    EXPECT_GT(pcrs.back() - pcrs[pcrs.size() - 2], 27'000'000u * 8 / 10);
}

TEST_F(StreamTest, StreamTransfersAreNotPartOfTheBridgeTrace) {
    adapter->ClearTraces();
    Read(kPacket);
    EXPECT_TRUE(adapter->BridgeTrace().empty());
}

}  // namespace
}  // namespace adapter::test
