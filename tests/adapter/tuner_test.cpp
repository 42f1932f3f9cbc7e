#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

const std::vector<uint8_t> kCreationValues = {0x3F, 0x74, 0x00, 0x08, 0x93, 0x88, 0x80, 0x60, 0x20,
                                              0x1E, 0x30, 0xFF, 0x80, 0xFF, 0x00, 0x2C, 0x42};

class TunerTest : public AdapterTest {
protected:
    TunerTest() { OpenGate(); }

    // The calibration as the host runs it: bit 6, bit 7, eight pulses of bit 6, bit 6 cleared.
    void Calibrate(int pulses = 8) {
        uint8_t reg3 = adapter->TunerRegister(3) | 0x40;
        WriteTuner(3, {reg3});
        WriteTuner(3, {static_cast<uint8_t>(reg3 | 0x80)});
        for (int i = 0; i < pulses; ++i) {
            WriteTuner(3, {static_cast<uint8_t>(reg3 & ~0x40)});
            WriteTuner(3, {reg3});
        }
        WriteTuner(3, {static_cast<uint8_t>(reg3 & ~0x40)});
    }
};

TEST_F(TunerTest, CreationWritesAndReadsBackTheRegisterBlock) {
    ASSERT_EQ(WriteTuner(1, kCreationValues), TransferStatus::Ok);
    const std::optional<std::vector<uint8_t>> image = ReadTuner(0, 18);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ((*image)[0], 0x62);  // chip id
    EXPECT_EQ((*image)[6], 0x88);  // status: both synthesizers locked
    for (uint8_t reg : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17}) {
        EXPECT_EQ((*image)[reg], kCreationValues[reg - 1]) << int(reg);
    }
    const std::vector<RegisterAccess> trace = adapter->RegisterTrace();
    ASSERT_EQ(trace.size(), 1 + 17 + 18u);
    EXPECT_EQ(trace[1], TunerWrite(1, 0x3F));
    EXPECT_EQ(trace[17], TunerWrite(17, 0x42));
    EXPECT_EQ(trace[18], TunerRead(0, 0x62));
}

TEST_F(TunerTest, StatusAndIdentityRegistersAreReadOnly) {
    WriteTuner(0, {0x11});
    WriteTuner(6, {0x00, 0x55, 0x40});
    EXPECT_EQ(ReadTuner(0, 1), (std::vector<uint8_t>{0x62}));
    EXPECT_EQ(ReadTuner(6, 3), (std::vector<uint8_t>{0x88, 0x00, 0x00}));
}

TEST_F(TunerTest, TransfersBeyondTheLastRegisterAreNotAcknowledged) {
    EXPECT_EQ(ReadTuner(0, 19), std::nullopt);
    Send({6});
    WriteTuner(17, {1, 2});
    EXPECT_EQ(ReadTuner(17, 1), std::nullopt);  // the write's NAK halted the answer
    Send({6});
    EXPECT_EQ(ReadTuner(17, 1), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(I2cRead(kTunerAddress, {0, 0}, 1).status, TransferStatus::Stall);
}

TEST_F(TunerTest, CalibrationReportsDoneAfterEightPulses) {
    struct Case {
        bool calibrates;
        int pulses;
        uint8_t status;
        uint8_t result;
    };
    for (const Case& c : {Case{true, 8, 0x40, 138}, Case{true, 7, 0x00, 0}, Case{false, 8, 0x00, 0}}) {
        SCOPED_TRACE(testing::Message() << c.calibrates << " " << c.pulses);
        AdapterOptions options;
        options.tuner.calibrates = c.calibrates;
        Plug(options);
        OpenGate();
        Calibrate(c.pulses);
        EXPECT_EQ(ReadTuner(7, 2), (std::vector<uint8_t>{c.result, c.status}));
    }
}

TEST_F(TunerTest, ANewCalibrationClearsTheDoneBit) {
    Calibrate();
    ASSERT_EQ(ReadTuner(8, 1), (std::vector<uint8_t>{0x40}));
    WriteTuner(3, {0x80});
    EXPECT_EQ(ReadTuner(8, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(TunerTest, PowerRegisterDecidesStatusAndOutput) {
    WriteTuner(1, kCreationValues);
    ASSERT_NE(adapter->TunedFrequencyHz(), std::nullopt);
    WriteTuner(9, {0xEE});
    EXPECT_FALSE(adapter->TunerPoweredUp());
    EXPECT_EQ(ReadTuner(6, 1), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(adapter->TunedFrequencyHz(), std::nullopt);
    WriteTuner(9, {0x20});
    EXPECT_TRUE(adapter->TunerPoweredUp());
    EXPECT_NE(adapter->TunedFrequencyHz(), std::nullopt);
}

TEST_F(TunerTest, SynthesizerRegistersGiveTheTunedFrequency) {
    WriteTuner(1, {0x6E, 0x69, 0x0D, 0xFC, 0x93});  // LO1 1694 MHz, LO2 73 x 16 MHz + 8141/8192 x 16 MHz
    EXPECT_EQ(adapter->TunedFrequencyHz(), 473'974'610u);

    for (uint32_t rf : {177'500'000u, 474'000'000u, 522'000'000u, 690'000'000u, 858'000'000u}) {
        WriteTuner(1, SynthesizerRegisters(rf));
        const std::optional<uint32_t> tuned = adapter->TunedFrequencyHz();
        ASSERT_TRUE(tuned.has_value());
        EXPECT_LT(std::abs(int64_t{*tuned} - rf), 2'000) << rf;
    }
}

TEST_F(TunerTest, TheDemodulatorLocksToAnAntennaChannelAtTheTunedFrequency) {
    struct Case {
        uint32_t rfHz;
        uint8_t bandwidthMHz;
        std::optional<uint16_t> programme;
    };
    const Case cases[] = {{474'000'000, 8, 1}, {474'150'000, 8, 1}, {474'300'000, 8, std::nullopt},
                          {522'000'000, 8, 2}, {690'000'000, 7, 3},  {506'000'000, 8, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rfHz);
        WriteTuner(1, SynthesizerRegisters(c.rfHz));
        SetTiming(c.bandwidthMHz);
        const std::optional<AntennaChannel> channel = adapter->LockedChannel();
        EXPECT_EQ(channel.has_value(), c.programme.has_value());
        if (channel) {
            EXPECT_EQ(channel->programNumber, *c.programme);
        }
        const uint16_t lock = c.programme ? 0x0003 : 0x0000;
        EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01FF), lock);
        EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01FB), c.programme ? 0x0002 : 0x0000);
    }
}

// A signal at the tuned frequency shows in the AGC level and flag 4; lock needs the timing word of
// the channel's bandwidth, and brings the lock flags, a low error count and the channel's parameters.
TEST_F(TunerTest, LockNeedsTheChannelsBandwidthAndShowsInTheStatusRegisters) {
    WriteTuner(1, SynthesizerRegisters(690'000'000));  // a 7 MHz channel, 2K, guard 1/8
    SetTiming(8);
    EXPECT_EQ(adapter->ProgrammedBandwidthMHz(), 8);
    EXPECT_FALSE(adapter->LockedChannel().has_value());
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01FD), 0x0010);
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x0188), 40000);
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01CA), 0x0000);

    SetTiming(7);
    ASSERT_TRUE(adapter->LockedChannel().has_value());
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01FD), 0x20D0);
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01F4), 0);
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01F5), 50);
    // 64-QAM (2 << 13), 2K (bit 8 clear), code rate 2/3 (1 in bits 5-7 and 2-4), guard 1/8 (2).
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01CA), 0x4000 | 1 << 5 | 1 << 2 | 2);
    WriteDemod(kDemodDefaultAddress, 0x01CA, 0xFFFF);  // computed registers ignore writes
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01CA), 0x4000 | 1 << 5 | 1 << 2 | 2);

    WriteTuner(1, SynthesizerRegisters(506'000'000));  // nothing there
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01FD), 0x0000);
    EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x0188), 1000);
}

// A channel whose clock is off: register 0x01A0 reads what the programmed timing word leaves of the
// offset (a quarter of it on a 2K channel), each step left costs 1000 bit errors, and beyond the
// pull-in range of 2000 steps there is no lock. One step is 2^-23 of the word: 26 counts of the 8 MHz
// word (0xA8FE88) correct 20 steps (26 x 2^23 / 0xA8FE88 = 19.7).
TEST_F(TunerTest, TheTimingWordMustMatchTheChannelsClock) {
    struct Case {
        uint8_t fftMode;
        int32_t carrierOffset;
        int32_t wordCorrection;
        std::optional<uint16_t> measured;  // nullopt: no lock
        uint32_t errors;
    };
    const Case cases[] = {
        {1, 20, 0, 20, 20'050},      {1, -20, 0, 0x3FEC, 20'050}, {0, 22, 0, 5, 22'050},
        {0, -22, 0, 0x3FFB, 22'050}, {1, 20, 26, 0, 50},           {1, -20, -26, 0, 50},
        {1, 2000, 0, 2000, 2'000'050}, {1, 2001, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrierOffset);
        SCOPED_TRACE(c.wordCorrection);
        AdapterOptions options;
        options.antenna = {{474000, 8, 1}};
        options.antenna[0].fftMode = c.fftMode;
        options.antenna[0].carrierOffset = c.carrierOffset;
        Plug(options);
        OpenGate();
        WriteTuner(1, SynthesizerRegisters(474'000'000));
        const uint32_t word = uint32_t(int32_t{0xA8FE88} + c.wordCorrection);
        WriteDemod(kDemodDefaultAddress, 0x0017, static_cast<uint16_t>(word >> 16));
        WriteDemod(kDemodDefaultAddress, 0x0018, static_cast<uint16_t>(word & 0xFFFF));
        EXPECT_EQ(adapter->LockedChannel().has_value(), c.measured.has_value());
        EXPECT_EQ(ReadDemod(kDemodDefaultAddress, 0x01A0), c.measured.value_or(0));
        if (c.measured) {
            EXPECT_EQ(uint32_t(*ReadDemod(kDemodDefaultAddress, 0x01F4)) << 16 |
                          *ReadDemod(kDemodDefaultAddress, 0x01F5),
                      c.errors);
        }
    }
}

// Without the automatic band selection the first synthesizer locks only on its band set by hand;
// register 6 tells which way a wrong band is off.
TEST_F(TunerTest, TheFirstSynthesizerNeedsItsVcoBandWhenTheAutomaticSelectionFails) {
    AdapterOptions options;
    options.tuner.automaticVcoLocks = false;
    Plug(options);
    OpenGate();
    WriteTuner(1, SynthesizerRegisters(474'000'000));
    WriteTuner(12, {0x80, 0xFF});
    EXPECT_EQ(ReadTuner(6, 1), std::vector<uint8_t>{0x08 | 0x40});  // band 63: too high
    EXPECT_FALSE(adapter->TunedFrequencyHz().has_value());
    const std::pair<uint8_t, uint8_t> bands[] = {{30, 0x48}, {20, 0x28}, {27, 0x88}};
    for (const auto& [band, status] : bands) {
        WriteTuner(12, {0x00, uint8_t(0xC0 | band)});
        EXPECT_EQ(ReadTuner(6, 1), std::vector<uint8_t>{status}) << int(band);
    }
    ASSERT_TRUE(adapter->TunedFrequencyHz().has_value());
    WriteTuner(12, {0x80});  // back to the automatic selection, which fails
    EXPECT_FALSE(adapter->TunedFrequencyHz().has_value());
}

TEST_F(TunerTest, NoLockWhileEitherChipIsPoweredDown) {
    WriteTuner(1, SynthesizerRegisters(474'000'000));
    SetTiming(8);
    ASSERT_TRUE(adapter->LockedChannel().has_value());
    WriteDemod(kDemodDefaultAddress, 0x040D, 0x0003);
    EXPECT_FALSE(adapter->LockedChannel().has_value());
    WriteDemod(kDemodDefaultAddress, 0x040D, 0x0000);
    WriteTuner(9, {0xEE});
    EXPECT_FALSE(adapter->LockedChannel().has_value());
}

}  // namespace
}  // namespace adapter::test
