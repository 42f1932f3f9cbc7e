// Tuning through the BDA properties of the tuner and demodulator nodes, and the signal statistics.
#include "filter_fixture.h"

namespace bdatest {
namespace {

using adapter::Chip;

class TuningTest : public FilterTest {};

struct ChannelCase {
    const char* name;
    LONG frequencyKHz;
    LONG bandwidthMHz;
    LONG locked;
    LONG strength;
    LONG quality;
};

// The antenna carries 474 and 522 MHz (8 MHz) and 690 MHz (7 MHz), each at AGC level 40000 (strength
// 76) with 50 bit errors (quality 90).
const ChannelCase kChannels[] = {
    {"Channel474", 474000, 8, 1, 76, 90},
    {"Channel690", 690000, 7, 1, 76, 90},
    {"WrongBandwidth", 690000, 8, 0, 76, -100},
    {"NoChannel", 506000, 8, 0, 37, -100},
    {"OffRaster", 474010, 8, 0, 76, -100},
};

class ChannelTest : public TuningTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelTest, TuningReportsLockAndStatistics)
{
    const ChannelCase& c = GetParam();
    OpenAdapter();
    ASSERT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, c.bandwidthMHz, kTunerNode),
              STATUS_SUCCESS);
    ASSERT_EQ(Tune(c.frequencyKHz), STATUS_SUCCESS);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), c.locked);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_PRESENT), c.locked);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_STRENGTH), c.strength);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_QUALITY), c.quality);
    EXPECT_EQ(GetLong(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_LOCKED, kDemodulatorNode), c.locked);
    EXPECT_EQ(GetLong(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_QUALITY, kDemodulatorNode), c.quality);
    EXPECT_EQ(GetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, kTunerNode),
              c.frequencyKHz);
    EXPECT_EQ(adapter_->LockedChannel().has_value(), c.locked == 1 || c.frequencyKHz == 474010);
}

INSTANTIATE_TEST_SUITE_P(Antenna, ChannelTest, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

// Quality by the demodulator's error count.
TEST_F(TuningTest, QualityFollowsTheErrorCount)
{
    const std::pair<uint32_t, LONG> cases[] = {{10, 100},      {11, 90},        {100, 90},     {101, 80},
                                               {10000, 60},    {100000, 40},    {1000000, 20}, {10000000, 10},
                                               {10000001, 0}};
    for (const auto& [errors, quality] : cases) {
        SCOPED_TRACE(errors);
        adapter::AdapterOptions options;
        options.antenna = {{474000, 8, 1}};
        options.antenna[0].bitErrors = errors;
        OpenAdapter(std::move(options));
        ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
        EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_QUALITY), quality);
        filter_.reset();
        node_->Remove();
    }
}

TEST_F(TuningTest, StrengthWalksTheAgcTableAndLosesTwentyWithoutATuner)
{
    RfTunerState tuner = {};
    tuner.image[11] = 3;
    EXPECT_EQ(SignalStrength(65535, &tuner), 83);
    EXPECT_EQ(SignalStrength(2000, &tuner), 37);
    EXPECT_EQ(SignalStrength(0, &tuner), 37);
    EXPECT_EQ(SignalStrength(40000, &tuner), 76);
    tuner.image[11] = 0;
    EXPECT_EQ(SignalStrength(65535, &tuner), 63);
    EXPECT_EQ(SignalStrength(2000, NULL), 17);

    adapter::AdapterOptions options;
    options.tuner.present = false;
    OpenAdapter(std::move(options));
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_STRENGTH), 17);  // no signal, no tuner
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), 0);
}

// When only the second synthesizer locks, the band search moves the first one's VCO band from 30
// until register 6 reports lock.
TEST_F(TuningTest, TheVcoBandSearchLocksTheFirstSynthesizer)
{
    adapter::AdapterOptions options;
    options.tuner.automaticVcoLocks = false;
    options.tuner.vcoBand = 27;
    OpenAdapter(std::move(options));
    adapter_->ClearTraces();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    std::vector<uint16_t> bands;
    for (const adapter::RegisterAccess& access : Accesses(adapter_->RegisterTrace(), Chip::Tuner, 13)) {
        if (access.access == adapter::Access::Write) {
            bands.push_back(access.value & 0x3F);
        }
    }
    EXPECT_EQ(bands, (std::vector<uint16_t>{30, 29, 28, 27}));
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), 1);
}

// Every node property declares 32 / 4 bytes: shorter data asks for the size or is refused, and a
// request without its node is not a node request.
TEST_F(TuningTest, ShortBuffersAreRefused)
{
    OpenAdapter();
    struct Property {
        GUID set;
        ULONG id;
        ULONG node;
    };
    const Property properties[] = {
        {KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, kTunerNode},
        {KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_STRENGTH, kTunerNode},
        {KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_QUALITY, kDemodulatorNode},
        {KSPROPSETID_BdaDigitalDemodulator, KSPROPERTY_BDA_SYMBOL_RATE, kDemodulatorNode},
    };
    for (const Property& p : properties) {
        SCOPED_TRACE(p.id);
        uint8_t small[3] = {};
        ksim::IoResult query = filter_->Property(p.set, p.id, KSPROPERTY_TYPE_GET, nullptr, 0, p.node);
        EXPECT_EQ(query.status, STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(query.information, sizeof(LONG));
        EXPECT_EQ(filter_->Property(p.set, p.id, KSPROPERTY_TYPE_GET, small, sizeof(small), p.node).status,
                  STATUS_BUFFER_TOO_SMALL);
        LONG value = 0;
        EXPECT_EQ(filter_->Property(p.set, p.id, KSPROPERTY_TYPE_GET, &value, sizeof(value)).status, STATUS_NOT_FOUND);
        KSP_NODE request = {};
        request.Property.Set = p.set;
        request.Property.Id = p.id;
        request.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
        request.NodeId = p.node;
        EXPECT_EQ(filter_->Property(&request, sizeof(KSP_NODE) - 4, &value, sizeof(value)).status,
                  STATUS_INVALID_BUFFER_SIZE);
    }
    LONG value = 474000;
    EXPECT_EQ(filter_->Property(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, KSPROPERTY_TYPE_SET,
                                &value, 2, kTunerNode)
                  .status,
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Context()->frequencyKHz, 570000);
}

size_t TunerFrequencyWrites(const std::vector<adapter::RegisterAccess>& trace)
{
    return Accesses(trace, Chip::Tuner, 2).size();  // register 2: LO1 integer part
}

size_t TimingWrites(const std::vector<adapter::RegisterAccess>& trace)
{
    return Accesses(trace, Chip::Demodulator, 0x0017).size();
}

TEST_F(TuningTest, FrequencyRetunesEvenWhenUnchangedBandwidthOnlyWhenChanged)
{
    OpenAdapter();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    adapter_->ClearTraces();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    EXPECT_EQ(TunerFrequencyWrites(adapter_->RegisterTrace()), 1u);
    EXPECT_GE(TimingWrites(adapter_->RegisterTrace()), 1u);

    for (LONG ignored : {0, -1}) {
        adapter_->ClearTraces();
        EXPECT_EQ(Tune(ignored), STATUS_SUCCESS);
        EXPECT_TRUE(adapter_->RegisterTrace().empty());
        EXPECT_EQ(Context()->frequencyKHz, 474000);
    }

    adapter_->ClearTraces();
    EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, 8, kTunerNode),
              STATUS_SUCCESS);
    EXPECT_TRUE(adapter_->RegisterTrace().empty());
    EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, 7, kTunerNode),
              STATUS_SUCCESS);
    EXPECT_EQ(TunerFrequencyWrites(adapter_->RegisterTrace()), 0u);
    EXPECT_GE(TimingWrites(adapter_->RegisterTrace()), 1u);
    EXPECT_EQ(adapter_->ProgrammedBandwidthMHz(), 7);

    // The multiplier is kept and re-tunes the RF stage only; frequencies stay in kHz.
    adapter_->ClearTraces();
    EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, 1, kTunerNode),
              STATUS_SUCCESS);
    EXPECT_EQ(TunerFrequencyWrites(adapter_->RegisterTrace()), 1u);
    EXPECT_EQ(TimingWrites(adapter_->RegisterTrace()), 0u);
    EXPECT_EQ(GetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, kTunerNode), 1);
}

// Frequencies beyond the tuner's bands and bandwidths the demodulator has no table for are refused
// before anything reaches the hardware; the edges of the reach are taken.
TEST_F(TuningTest, ValuesOutsideWhatTheHardwareDoesAreRefused)
{
    OpenAdapter();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    for (LONG refused : {1, 46999, 862001, 2000000, 3000000, 4294968, 0x7FFFFFFF, -5, LONG(0x80000000)}) {
        SCOPED_TRACE(refused);
        adapter_->ClearTraces();
        EXPECT_EQ(Tune(refused), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Context()->frequencyKHz, 474000);
        EXPECT_TRUE(adapter_->RegisterTrace().empty());
    }
    for (LONG edge : {47000, 862000}) {
        EXPECT_EQ(Tune(edge), STATUS_SUCCESS) << edge;
        EXPECT_EQ(Context()->frequencyKHz, edge);
    }

    for (LONG refused : {1, 3, 4, 9, 99, 65544, 0x7FFFFFFF, -8}) {
        SCOPED_TRACE(refused);
        adapter_->ClearTraces();
        EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, refused, kTunerNode),
                  STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Context()->bandwidthMHz, 8);
        EXPECT_TRUE(adapter_->RegisterTrace().empty());
    }
    for (LONG accepted : {5, 6, 7, 8}) {
        EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, accepted, kTunerNode),
                  STATUS_SUCCESS);
        EXPECT_EQ(adapter_->ProgrammedBandwidthMHz(), accepted);
    }
}

struct DemodulatorCase {
    ULONG id;
    LONG defaultValue;
    LONG accepted;
    std::optional<LONG> refused;
    bool retunes;
};

// The demodulator node keeps its values; the tune always lets the demodulator detect them.
TEST_F(TuningTest, DemodulatorValuesAreCheckedKeptAndRetune)
{
    OpenAdapter();
    const DemodulatorCase cases[] = {
        {KSPROPERTY_BDA_MODULATION_TYPE, BDA_MOD_64QAM, BDA_MOD_QPSK, BDA_MOD_32QAM, true},
        {KSPROPERTY_BDA_INNER_FEC_TYPE, BDA_FEC_VITERBI, BDA_FEC_VITERBI, BDA_FEC_RS_204_188, false},
        {KSPROPERTY_BDA_OUTER_FEC_TYPE, BDA_FEC_VITERBI, BDA_FEC_VITERBI, 0, false},
        {KSPROPERTY_BDA_INNER_FEC_RATE, BDA_BCC_RATE_2_3, BDA_BCC_RATE_7_8, BDA_BCC_RATE_4_5, true},
        {KSPROPERTY_BDA_OUTER_FEC_RATE, BDA_BCC_RATE_NOT_SET, BDA_BCC_RATE_1_2, BDA_BCC_RATE_NOT_SET, true},
        {KSPROPERTY_BDA_SYMBOL_RATE, 2750000, 6900000, std::nullopt, true},
        {KSPROPERTY_BDA_GUARD_INTERVAL, BDA_GUARD_1_32, BDA_GUARD_1_8, std::nullopt, true},
        {KSPROPERTY_BDA_TRANSMISSION_MODE, BDA_XMIT_MODE_8K, BDA_XMIT_MODE_2K, std::nullopt, true},
        {KSPROPERTY_BDA_SPECTRAL_INVERSION, BDA_SPECTRAL_INVERSION_NORMAL, BDA_SPECTRAL_INVERSION_INVERTED,
         std::nullopt, true},
    };
    for (const DemodulatorCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GetLong(KSPROPSETID_BdaDigitalDemodulator, c.id, kDemodulatorNode), c.defaultValue);
        if (c.refused) {
            EXPECT_EQ(SetLong(KSPROPSETID_BdaDigitalDemodulator, c.id, *c.refused, kDemodulatorNode),
                      STATUS_INVALID_PARAMETER);
            EXPECT_EQ(GetLong(KSPROPSETID_BdaDigitalDemodulator, c.id, kDemodulatorNode), c.defaultValue);
        }
        adapter_->ClearTraces();
        EXPECT_EQ(SetLong(KSPROPSETID_BdaDigitalDemodulator, c.id, c.accepted, kDemodulatorNode), STATUS_SUCCESS);
        EXPECT_EQ(TimingWrites(adapter_->RegisterTrace()) > 0, c.retunes);
        LONG expected = c.id == KSPROPERTY_BDA_INNER_FEC_TYPE || c.id == KSPROPERTY_BDA_OUTER_FEC_TYPE
                            ? (LONG)BDA_FEC_VITERBI
                            : c.accepted;
        EXPECT_EQ(GetLong(KSPROPSETID_BdaDigitalDemodulator, c.id, kDemodulatorNode), expected);
    }
}

TEST_F(TuningTest, AGoneDeviceRefusesTheTunerSettersAndTheStatistics)
{
    OpenAdapter();
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    node_->SurpriseRemove();
    adapter_->ClearTraces();
    EXPECT_EQ(Tune(522000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, 7, kTunerNode),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SetLong(KSPROPSETID_BdaDigitalDemodulator, KSPROPERTY_BDA_MODULATION_TYPE, BDA_MOD_QPSK, kDemodulatorNode),
              STATUS_UNSUCCESSFUL);
    LONG value = 0;
    for (ULONG id : {KSPROPERTY_BDA_SIGNAL_STRENGTH, KSPROPERTY_BDA_SIGNAL_QUALITY, KSPROPERTY_BDA_SIGNAL_LOCKED}) {
        EXPECT_EQ(filter_->Property(KSPROPSETID_BdaSignalStats, id, KSPROPERTY_TYPE_GET, &value, sizeof(value),
                                    kTunerNode)
                      .status,
                  STATUS_UNSUCCESSFUL);
    }
    // The stored values still answer.
    EXPECT_EQ(GetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, kTunerNode), 474000);
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
}

// Back at D0 the adapter is initialised again and returns to the last channel.
TEST_F(TuningTest, PowerDownAndUpReturnsToTheLastChannel)
{
    OpenAdapter();
    ASSERT_EQ(Tune(522000), STATUS_SUCCESS);
    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_FALSE(adapter_->LockedChannel().has_value());
    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    ASSERT_TRUE(adapter_->LockedChannel().has_value());
    EXPECT_EQ(adapter_->LockedChannel()->programNumber, 2);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), 1);
}

// After a locked tune the request holds the parameters the demodulator detected, and the offset
// measurement has run.
TEST_F(TuningTest, ReadBackFillsTheTuneRequest)
{
    OpenAdapter();
    ASSERT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, 7, kTunerNode),
              STATUS_SUCCESS);
    ASSERT_EQ(Tune(690000), STATUS_SUCCESS);
    const TuneRequest& request = Context()->tuneRequest;
    EXPECT_EQ(request.frequencyKHz, 690000u);
    EXPECT_EQ(request.bandwidthMHz, 7);
    EXPECT_EQ(request.fftMode, 0);  // 2K
    EXPECT_EQ(request.guard, 2);
    EXPECT_EQ(request.constellation, 2);
    EXPECT_EQ(request.hierarchical, 0);
    EXPECT_EQ(request.hpCodeRate, 1);
    EXPECT_EQ(Context()->firstPowerUpDone, 1);
    EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), 1);

    // No channel: the parameters stay unknown.
    ASSERT_EQ(Tune(506000), STATUS_SUCCESS);
    EXPECT_EQ(request.fftMode, -1);
    EXPECT_EQ(request.alpha, -1);
}

// A channel whose clock is off: the read-back measures the offset (four times coarser in 2K, so the
// reading counts four), the accumulator takes it and the re-programmed timing word corrects it, which
// brings the error count back down. Worked out by hand for 8 MHz (T = 0xA8FE88) and an accumulator of
// 20: c = ((0xA8 x 20) + ((0xFE88 x 20) >> 16)) >> 7 = (3360 + 19) >> 7 = 26.
TEST_F(TuningTest, TheMeasuredOffsetCorrectsTheTimingWord)
{
    struct Case {
        uint8_t fftMode;
        int32_t carrierOffset;
        SHORT accumulator;
        uint32_t timingWord;
        LONG quality;
    };
    const Case cases[] = {
        {1, 20, 20, 0xA8FE88 + 26, 90},
        {1, -20, -20, 0xA8FE88 - 26, 90},
        {0, 20, 20, 0xA8FE88 + 26, 90},   // 2K reads 5
        {0, -23, -20, 0xA8FE88 - 26, 60},  // 2K reads -5; 3 steps are left (3,050 errors)
        {1, 0, 0, 0xA8FE88, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrierOffset);
        SCOPED_TRACE(int(c.fftMode));
        adapter::AdapterOptions options;
        options.antenna = {{474000, 8, 1}};
        options.antenna[0].fftMode = c.fftMode;
        options.antenna[0].carrierOffset = c.carrierOffset;
        OpenAdapter(std::move(options));
        ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
        EXPECT_EQ(Context()->offsetAccumulator, c.accumulator);
        EXPECT_EQ(uint32_t(adapter_->DemodRegister(0x0017)) << 16 | adapter_->DemodRegister(0x0018), c.timingWord);
        EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_LOCKED), 1);
        EXPECT_EQ(Statistic(KSPROPERTY_BDA_SIGNAL_QUALITY), c.quality);

        // The next tune starts from the corrected word and measures what is left.
        ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
        EXPECT_EQ(Context()->offsetAccumulator, c.accumulator);
        filter_.reset();
        node_->Remove();
    }
}

}  // namespace
}  // namespace bdatest
