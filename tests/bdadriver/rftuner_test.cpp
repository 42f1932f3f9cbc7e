// The RF tuner's first-IF zones, the choice of the first IF outside them, and the band of a frequency.
#include "filter_fixture.h"

#include <array>

namespace bdatest {
namespace {

constexpr ULONG MHz(double value) { return ULONG(value * 1e6); }

RfTunerState FreshState()
{
    RfTunerState state = {};
    state.step = MHz(16);
    state.if1Centre = MHz(1220);
    state.if1Window = MHz(20);
    state.lo1Step = 250000;
    state.lo2Step = 50000;
    state.if1 = MHz(1220);
    return state;
}

std::vector<std::pair<ULONG, ULONG>> Zones(const RfTunerState& state)
{
    std::vector<std::pair<ULONG, ULONG>> zones;
    for (ULONG i = 0; i < state.zoneCount; ++i) {
        zones.emplace_back(state.zones[i].low, state.zones[i].high);
    }
    return zones;
}

TEST(RfTunerZones, ZonesStaySortedAndMergeWhenTheyOverlap)
{
    RfTunerState state = FreshState();
    struct Step {
        double low, high;
        std::vector<std::pair<double, double>> after;
    };
    const Step steps[] = {
        {1215, 1216, {{1215, 1216}}},
        {1212, 1213, {{1212, 1213}, {1215, 1216}}},                 // inserted before
        {1215.5, 1215.8, {{1212, 1213}, {1215, 1216}}},             // absorbed
        {1214.5, 1215.5, {{1212, 1213}, {1214.5, 1216}}},           // widens the zone below
        {1213, 1214.6, {{1212, 1216}}},                             // joins both
        {1200, 1205, {{1212, 1216}}},                               // outside the first-IF filter
        {1217, 1218, {{1212, 1216}, {1217, 1218}}},                 // appended
        {1216, 1217.5, {{1212, 1218}}},                             // swallows the next
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.low);
        EXPECT_TRUE(RfTunerAddZone(&state, MHz(step.low), MHz(step.high)));
        std::vector<std::pair<ULONG, ULONG>> expected;
        for (const auto& [low, high] : step.after) {
            expected.emplace_back(MHz(low), MHz(high));
        }
        EXPECT_EQ(Zones(state), expected);
    }
}

TEST(RfTunerZones, AFullListRefusesANewZoneButStillMerges)
{
    RfTunerState state = FreshState();
    for (int i = 0; i < RF_TUNER_ZONE_COUNT; ++i) {
        ASSERT_TRUE(RfTunerAddZone(&state, MHz(1211 + i * 0.5), MHz(1211.1 + i * 0.5)));
    }
    EXPECT_EQ(state.zoneCount, ULONG(RF_TUNER_ZONE_COUNT));
    EXPECT_FALSE(RfTunerAddZone(&state, MHz(1229), MHz(1229.1)));
    EXPECT_FALSE(RfTunerAddZone(&state, MHz(1210.5), MHz(1210.6)));
    EXPECT_TRUE(RfTunerAddZone(&state, MHz(1211), MHz(1211.05)));
    EXPECT_EQ(state.zoneCount, ULONG(RF_TUNER_ZONE_COUNT));
}

TEST(RfTunerZones, TheFirstIfMovesToTheNearerEdgeOfItsZone)
{
    struct Case {
        double low, high;
        double chosen;
    };
    const Case cases[] = {
        {1221, 1222, 1220},          // the nominal IF is clear
        {1219.9, 1220.3, 1219.75},   // nearer below
        {1219.6, 1220.1, 1220.25},   // nearer above
        {1219.8, 1220.2, 1219.75},   // as near either way: the lower side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        RfTunerState state = FreshState();
        ASSERT_TRUE(RfTunerAddZone(&state, MHz(c.low), MHz(c.high)));
        EXPECT_EQ(RfTunerPickIf1(&state), MHz(c.chosen));
    }
    RfTunerState empty = FreshState();
    empty.if1 = MHz(1221.25);
    EXPECT_EQ(RfTunerPickIf1(&empty), MHz(1221.25));
}

// The band written to register 1 by the frequency: the first band edge at or above it.
class TunerBandTest : public FilterTest {};

TEST_F(TunerBandTest, TheBandFollowsTheBandEdges)
{
    OpenAdapter();
    const std::pair<LONG, int> cases[] = {{474000, 6}, {490000, 6}, {490025, 5}, {858000, 1}, {100000, 10},
                                          {50000, 11}};
    for (const auto& [frequencyKHz, band] : cases) {
        SCOPED_TRACE(frequencyKHz);
        adapter_->ClearTraces();
        ASSERT_EQ(Tune(frequencyKHz), STATUS_SUCCESS);
        const std::vector<adapter::RegisterAccess> writes = Accesses(adapter_->RegisterTrace(), adapter::Chip::Tuner, 1);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().value >> 4, band);
        EXPECT_EQ(Context()->offRaster, frequencyKHz % 25 != 0);
    }
}

// Near 193, 200.5 and 207.25 MHz a product of the two oscillators falls into the channel at the
// second IF, and both oscillators move together until none does; the words follow the moved
// oscillators. The board's IF1 offset (-2 MHz) makes the nominal first IF 1218 MHz. Worked out by
// hand for 193 MHz: the first choice is LO1 1411 MHz, LO2 1181.9 MHz, where 5 x LO1 - 6 x LO2 =
// -36.4 MHz lies in the mirrored channel [-40.125, -32.125) MHz, reaching 4.275 MHz below and 3.725
// MHz above the first IF; the zone [1213.725, 1221.725] MHz moves the first IF to 1221.75 MHz, so
// LO1 1414.75 MHz (N1 88, k 27, band 9) and the LO2 target 1185.65 MHz (N2 74, F 845 = 0x34D).
TEST_F(TunerBandTest, SpurAvoidanceMovesBothOscillators)
{
    OpenAdapter();
    struct Case {
        LONG frequencyKHz;
        std::array<uint8_t, 5> registers;  // 1 to 5
    };
    const Case cases[] = {
        {193000, {0x96, 0x58, 0x3D, 0x34, 0x94}},  // LO1 1411 -> 1414.75 MHz
        {192750, {0x95, 0x58, 0x1D, 0x0C, 0x94}},  // 1410.75 -> 1413.25 MHz
        {193500, {0x91, 0x58, 0x2D, 0x7C, 0x93}},  // 1411.5 -> 1409.5 MHz
        {200500, {0x9D, 0x58, 0x1D, 0x14, 0x94}},  // 1418.5 -> 1421.25 MHz
        {207250, {0x94, 0x59, 0x0D, 0x14, 0x94}},  // 1425.25 -> 1428 MHz
        {208000, {0x90, 0x59, 0x0D, 0x7C, 0x93}},  // 1426 -> 1424 MHz
        {200750, {0x9A, 0x58, 0x3D, 0xBC, 0x93}},  // no product in the channel: LO1 1418.75 MHz
        {474000, {0x6C, 0x69, 0x0D, 0xBC, 0x93}},  // ... LO1 1692 MHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequencyKHz);
        ASSERT_EQ(Tune(c.frequencyKHz), STATUS_SUCCESS);
        std::array<uint8_t, 5> registers = {};
        for (uint8_t reg = 1; reg <= 5; ++reg) {
            registers[reg - 1] = adapter_->TunerRegister(reg);
        }
        EXPECT_EQ(registers, c.registers);
    }
}

// Oscillator words wider than their registers (LO1 integer 8 bits) are never written: 3 GHz would
// need N1 = 263 and would land on another frequency.
TEST_F(TunerBandTest, WordsBeyondTheirRegistersAreNotWritten)
{
    OpenAdapter();
    PKSDEVICE device = node_->KsDevice();
    ASSERT_TRUE(DemodWriteReg(device, REG_GATE, GATE_OPEN, kDemodAddress));
    const std::pair<ULONG, bool> cases[] = {{MHz(474), true}, {MHz(3000), false}, {MHz(2900), false}};
    for (const auto& [rfHz, written] : cases) {
        SCOPED_TRACE(rfHz);
        adapter_->ClearTraces();
        const ULONG tuned = RfTunerSetFrequency(Context()->rfTuner, rfHz, MHz(1220), 36125000, MHz(8));
        EXPECT_EQ(tuned != 0, written);
        EXPECT_EQ(Accesses(adapter_->RegisterTrace(), adapter::Chip::Tuner, 2).empty(), !written);
    }
}

}  // namespace
}  // namespace bdatest
