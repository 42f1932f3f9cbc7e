// Register-level traces of a tune at 474 MHz for each bandwidth the driver programs.
#include "filter_fixture.h"

#include <algorithm>

namespace bdatest {
namespace {

using adapter::Chip;
using adapter::DemodRead;
using adapter::DemodWrite;
using adapter::RegisterAccess;

struct BandwidthCase {
    LONG bandwidthMHz;
    uint32_t timingWord;           // bandwidth x 1384401, 24 bits
    uint16_t rows[8];              // registers 6, 7, 8, 9, 10, 11, 16, 17
    uint16_t scaled6, scaled7;     // registers 6 and 7 after the 85/128 scaling
    uint16_t filters[6];           // registers 0x5D-0x62
    uint16_t coefficients[3];      // registers 55-57
    bool locks;                    // the 474 MHz channel is 8 MHz wide
};

const BandwidthCase kCases[] = {
    {6, 0x7EBEE6, {0x0021, 0xD040, 0x0070, 0xB62B, 0x0233, 0x8ED5, 0x0001, 0xB0D0}, 0x0015, 0xCA4A,
     {0, 0, 0, 0, 0, 0}, {0x04A5, 0x00A5, 0x0089}, false},
    {7, 0x93DEB7, {0x001C, 0xFBA5, 0x0060, 0x9C25, 0x01E3, 0x0CB7, 0x0001, 0xB0D0}, 0x0012, 0x951B,
     {0, 0, 0, 0, 0, 0}, {0x04C0, 0x00C0, 0x00A0}, false},
    {8, 0xA8FE88, {0x0019, 0x5C30, 0x0054, 0x88A0, 0x01A6, 0xAB20, 0x0001, 0xB0D0}, 0x0010, 0xD737,
     {0x0020, 0x0021, 0x0020, 0x0023, 0x0020, 0x0027}, {0x04DB, 0x00DB, 0x00B7}, true},
};

// Where `part` occurs in `trace` as a contiguous run at or after `from`; trace.size() when it does not.
size_t Find(const std::vector<RegisterAccess>& trace, const std::vector<RegisterAccess>& part, size_t from = 0)
{
    auto found = std::search(trace.begin() + std::ptrdiff_t(from), trace.end(), part.begin(), part.end());
    return size_t(found - trace.begin());
}

class TuneTraceTest : public FilterTest, public ::testing::WithParamInterface<BandwidthCase> {};

TEST_P(TuneTraceTest, TuneProgramsTheBandwidth)
{
    const BandwidthCase& c = GetParam();
    OpenAdapter({}, {{"bandwidth", ksim::RegistryValue::Dword(uint32_t(c.bandwidthMHz))}});
    adapter_->ClearTraces();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    const std::vector<RegisterAccess> trace = adapter_->RegisterTrace();

    // The RF stage first: the synthesizer words in one transfer, band 6 for 474 MHz, behind the gate.
    std::vector<RegisterAccess> synthesizer;
    for (const RegisterAccess& access : trace) {
        if (access.chip == Chip::Tuner && access.access == adapter::Access::Write && access.reg >= 1 &&
            access.reg <= 5) {
            synthesizer.push_back(access);
        }
    }
    ASSERT_EQ(synthesizer.size(), 5u);
    EXPECT_EQ(synthesizer[0].value >> 4, 6);
    ASSERT_TRUE(adapter_->TunedFrequencyHz().has_value());
    EXPECT_NEAR(double(*adapter_->TunedFrequencyHz()), 474e6, 50e3);

    const uint32_t t = c.timingWord;
    const size_t timing = Find(trace, {DemodWrite(0x0017, uint16_t(t >> 16)), DemodWrite(0x0018, uint16_t(t))});
    ASSERT_LT(timing, trace.size()) << "timing word";

    std::vector<RegisterAccess> bandwidth = {DemodWrite(0x0064, 0x02C6)};
    const uint16_t regs[] = {6, 7, 8, 9, 10, 11, 16, 17};
    for (int i = 0; i < 8; ++i) {
        bandwidth.push_back(DemodWrite(regs[i], c.rows[i]));
    }
    bandwidth.insert(bandwidth.end(), {DemodRead(6, c.rows[0]), DemodRead(7, c.rows[1]), DemodWrite(6, c.scaled6),
                                       DemodWrite(7, c.scaled7)});
    const size_t rows = Find(trace, bandwidth, timing);
    ASSERT_LT(rows, trace.size()) << "bandwidth registers";

    std::vector<RegisterAccess> filters;
    for (int i = 0; i < 6; ++i) {
        filters.push_back(DemodWrite(uint16_t(0x005D + i), c.filters[i]));
    }
    const size_t filter = Find(trace, filters, rows);
    ASSERT_LT(filter, trace.size()) << "registers 0x5D-0x62";
    const size_t coefficients = Find(trace,
                                     {DemodWrite(55, c.coefficients[0]), DemodWrite(56, c.coefficients[1]),
                                      DemodWrite(57, c.coefficients[2]), DemodRead(55, c.coefficients[0])},
                                     filter);
    ASSERT_LT(coefficients, trace.size()) << "registers 55-57";

    // Every parameter was left to the demodulator: the tune ends with the bit-8 pulse of register 0.
    const uint16_t mode = adapter_->DemodRegister(0x0000);
    const size_t pulse = Find(trace, {DemodRead(0, mode), DemodWrite(0, uint16_t(mode + 0x0100)), DemodWrite(0, mode)},
                              coefficients);
    EXPECT_LT(pulse, trace.size()) << "register 0 pulse";

    EXPECT_EQ(adapter_->ProgrammedBandwidthMHz(), c.bandwidthMHz);
    EXPECT_EQ(adapter_->LockedChannel().has_value(), c.locks);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), c.locks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, TuneTraceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.param.bandwidthMHz) + "MHz"; });

}  // namespace
}  // namespace bdatest
