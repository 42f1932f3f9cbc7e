// Demodulator routines called directly on a started device: power up and down, PID registers,
// and the full-speed output setting.
#include "driver_fixture.h"

#include "device.h"

namespace bdatest {
namespace {

using adapter::Chip;
using adapter::DemodRead;
using adapter::DemodWrite;
using adapter::RegisterAccess;
using adapter::TunerRead;
using adapter::TunerWrite;

class DemodTest : public DriverTest {
protected:
    void SetUp() override { PlugAndStart(); }
    PKSDEVICE Device() { return node_->KsDevice(); }
};

TEST_F(DemodTest, PowerUpSwitchesTheTunerThroughTheGateAndWakesTheDemodulator)
{
    // Start left both chips powered down.
    const uint16_t d = adapter_->DemodRegister(0x040D);
    ASSERT_EQ(d & 0x0003, 0x0003);
    adapter_->ClearTraces();
    ASSERT_EQ(DemodSetPower(Device(), 0, kDemodAddress), 1);
    const std::vector<RegisterAccess> expected = {
        DemodRead(0x040D, d),          DemodWrite(0x0301, 0x6000), TunerRead(9, 0xEE),
        TunerWrite(9, 0x20),           DemodWrite(0x0301, 0x6080), DemodWrite(0x0410, 0x0003),
        DemodWrite(0x0407, 0x0000),    DemodWrite(0x0409, 0x0000), DemodWrite(0x0408, 0x012C),
        DemodWrite(0x040D, uint16_t(d & ~0x0003)),
    };
    EXPECT_EQ(adapter_->RegisterTrace(), expected);
    EXPECT_TRUE(adapter_->DemodPoweredUp());
    EXPECT_TRUE(adapter_->TunerPoweredUp());

    // Already up: only the gate is touched.
    adapter_->ClearTraces();
    ASSERT_EQ(DemodSetPower(Device(), 0, kDemodAddress), 1);
    EXPECT_EQ(adapter_->RegisterTrace(),
              (std::vector<RegisterAccess>{DemodRead(0x040D, uint16_t(d & ~0x0003)), DemodWrite(0x0301, 0x6000),
                                           TunerRead(9, 0x20), DemodWrite(0x0301, 0x6080)}));
}

TEST_F(DemodTest, PowerDownOfAPoweredDownTunerOnlyClosesTheGate)
{
    const uint16_t d = adapter_->DemodRegister(0x040D);
    adapter_->ClearTraces();
    ASSERT_EQ(DemodSetPower(Device(), 1, kDemodAddress), 1);
    EXPECT_EQ(adapter_->RegisterTrace(),
              (std::vector<RegisterAccess>{DemodRead(0x040D, d), DemodWrite(0x0301, 0x6000), TunerRead(9, 0xEE),
                                           DemodWrite(0x0301, 0x6080)}));
}

TEST_F(DemodTest, AnAbsentTunerFailsThePowerChangeAndTheGateIsClosedAgain)
{
    adapter_->NakAddress(0xC0);
    adapter_->ClearTraces();
    EXPECT_EQ(DemodSetPower(Device(), 0, kDemodAddress), 0);
    EXPECT_FALSE(adapter_->GateOpen());
    EXPECT_TRUE(Accesses(adapter_->RegisterTrace(), Chip::Demodulator, 0x0408).empty());
}

TEST_F(DemodTest, PidsGoToConsecutiveRegistersAndLaterOnesKeepTheirValues)
{
    std::vector<ULONG> pids(32);
    for (ULONG i = 0; i < pids.size(); ++i) {
        pids[i] = 0x100 + i;
    }
    ASSERT_TRUE(DemodWritePids(Device(), 0, 32, pids.data()));
    std::vector<ULONG> twenty(20);
    for (ULONG i = 0; i < twenty.size(); ++i) {
        twenty[i] = 0x1000 + i;
    }
    ASSERT_TRUE(DemodWritePids(Device(), 0, 20, twenty.data()));
    for (uint16_t i = 0; i < 32; ++i) {
        const uint16_t expected = uint16_t((i < 20 ? 0x1000 + i : 0x100 + i) | 0x2000);
        EXPECT_EQ(adapter_->DemodRegister(uint16_t(212 + i)), expected) << i;
    }
}

TEST_F(DemodTest, PidsBeyondTheLastSlotAreNotWritten)
{
    const ULONG pids[] = {0x10, 0x11, 0x12};
    adapter_->ClearTraces();
    EXPECT_FALSE(DemodWritePids(Device(), 31, 3, pids));
    EXPECT_EQ(adapter_->RegisterTrace(), (std::vector<RegisterAccess>{DemodWrite(243, 0x2010)}));

    adapter_->ClearTraces();
    EXPECT_FALSE(DemodWritePids(Device(), 32, 1, pids));
    EXPECT_TRUE(adapter_->RegisterTrace().empty());
}

class OutputSpeed : public DriverTest, public ::testing::WithParamInterface<std::pair<bool, uint16_t>> {};

TEST_P(OutputSpeed, FullSpeedSetsRegister207)
{
    adapter::AdapterOptions options;
    options.highSpeed = GetParam().first;
    PlugAndStart(options);
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->DemodRegister(207), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Speeds, OutputSpeed,
                         ::testing::Values(std::make_pair(true, uint16_t(0x0200)),
                                           std::make_pair(false, uint16_t(0x0040))),
    [](const auto& info) { return std::string(info.param.first ? "HighSpeed" : "FullSpeed"); });

}  // namespace
}  // namespace bdatest
