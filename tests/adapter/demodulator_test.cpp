#include <gtest/gtest.h>

#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

constexpr uint8_t kTarget = 0x14;  // where the host moves the demodulator

class DemodulatorTest : public AdapterTest {
protected:
    void Recover() { ASSERT_EQ(Send({6}), TransferStatus::Ok); }
};

TEST_F(DemodulatorTest, IdentityAnswersOnlyAtTheStrappedAddress) {
    struct Case {
        uint8_t strap;
        uint16_t device;
        uint8_t silent;
    };
    for (const Case& c : {Case{0x10, 0x3001, 0x18}, Case{0x18, 0x3002, 0x10}}) {
        SCOPED_TRACE(int(c.strap));
        AdapterOptions options;
        options.demodulator.defaultAddress = c.strap;
        options.demodulator.deviceWord = c.device;
        Plug(options);
        EXPECT_EQ(ReadDemod(c.strap, 0x0401), kDemodVendorWord);
        EXPECT_EQ(ReadDemod(c.strap, 0x0402), c.device);
        EXPECT_EQ(ReadDemod(c.silent, 0x0401), std::nullopt);
        Recover();
        EXPECT_EQ(ReadDemod(kTarget, 0x0401), std::nullopt);
        EXPECT_EQ(adapter->DemodAddress(), c.strap);
    }
}

TEST_F(DemodulatorTest, RelocationMovesTheChipToTheAddressInRegister0400) {
    EXPECT_EQ(WriteDemod(0x10, 0x0410, 0x0001), TransferStatus::Ok);
    EXPECT_EQ(WriteDemod(0x10, 0x00F4, 0x0800), TransferStatus::Ok);
    EXPECT_EQ(WriteDemod(0x10, 0x0400, ((kTarget & 0x7E) << 3) | 1), TransferStatus::Ok);
    EXPECT_EQ(adapter->DemodAddress(), kTarget);
    const std::optional<uint16_t> control = ReadDemod(kTarget, 0x0400);
    ASSERT_EQ(control, 0x00A1);
    EXPECT_EQ(WriteDemod(kTarget, 0x0400, *control & 0x03F0), TransferStatus::Ok);
    EXPECT_EQ(adapter->DemodAddress(), kTarget);  // clearing bit 0 keeps the address
    EXPECT_EQ(ReadDemod(kTarget, 0x0401), kDemodVendorWord);
    EXPECT_EQ(ReadDemod(0x10, 0x0401), std::nullopt);

    const std::vector<BridgeMessage> bridge = adapter->BridgeTrace();
    ASSERT_EQ(bridge.size(), 10u);
    EXPECT_EQ(bridge[2], Out({3, 0x10, 0x04, 0x00, 0x00, 0xA1}));
    EXPECT_EQ(bridge[3], Out({2, 0x15, 0x84, 0x00, 0x00, 0x02}));
    EXPECT_EQ(bridge[4], In({0x00, 0xA1}));
    EXPECT_EQ(bridge[5], Out({3, 0x14, 0x04, 0x00, 0x00, 0xA0}));
    EXPECT_EQ(adapter->RegisterTrace(),
              (std::vector<RegisterAccess>{DemodWrite(0x0410, 0x0001), DemodWrite(0x00F4, 0x0800),
                                           DemodWrite(0x0400, 0x00A1), DemodRead(0x0400, 0x00A1),
                                           DemodWrite(0x0400, 0x00A0), DemodRead(0x0401, 0x01B3)}));
}

TEST_F(DemodulatorTest, RegistersHoldWhatIsWrittenAndIdentityIsReadOnly) {
    // Two consecutive registers in one transfer.
    ASSERT_EQ(I2cWrite(0x10, {0x00, 0x17, 0x00, 0xA8, 0xFE, 0x88}), TransferStatus::Ok);
    EXPECT_EQ(ReadDemod(0x10, 0x0017), 0x00A8);
    EXPECT_EQ(ReadDemod(0x10, 0x0018), 0xFE88);
    EXPECT_EQ(I2cRead(0x10, {0x80, 0x17}, 4).bytes, (std::vector<uint8_t>{0x00, 0xA8, 0xFE, 0x88}));
    EXPECT_EQ(adapter->DemodRegister(0x0018), 0xFE88);
    EXPECT_EQ(ReadDemod(0x10, 0x1234), 0);  // never written

    WriteDemod(0x10, 0x0401, 0x1111);
    WriteDemod(0x10, 0x0402, 0x2222);
    EXPECT_EQ(ReadDemod(0x10, 0x0401), kDemodVendorWord);
    EXPECT_EQ(ReadDemod(0x10, 0x0402), kDemodDeviceWord);
}

TEST_F(DemodulatorTest, TransactionsOutsideTheRegisterFramingAreNotAcknowledged) {
    const std::vector<std::vector<uint8_t>> writes = {{0x00}, {0x00, 0x17, 0x01}};
    for (const std::vector<uint8_t>& write : writes) {
        Plug();
        I2cWrite(0x10, write);
        EXPECT_EQ(ReadDemod(0x10, 0x0401), std::nullopt) << testing::PrintToString(write);
    }
    struct Read {
        std::vector<uint8_t> registerBytes;
        uint16_t length;
    };
    for (const Read& read : {Read{{0x84}, 2}, Read{{0x84, 0x01, 0x00}, 2}, Read{{0x84, 0x01}, 3}}) {
        Plug();
        EXPECT_EQ(I2cRead(0x10, read.registerBytes, read.length).status, TransferStatus::Stall);
    }
}

TEST_F(DemodulatorTest, TheGateLetsTheTunerThroughOnlyWhileOpenToItsAddress) {
    EXPECT_FALSE(adapter->GateOpen());
    EXPECT_EQ(ReadTuner(0, 1), std::nullopt);
    Recover();

    OpenGate();
    EXPECT_TRUE(adapter->GateOpen());
    EXPECT_EQ(ReadTuner(0, 1), (std::vector<uint8_t>{0x62}));

    WriteDemod(0x10, 0x0301, 0x6100);  // open, but to 0xC2
    EXPECT_EQ(ReadTuner(0, 1), std::nullopt);
    Recover();

    CloseGate();
    EXPECT_FALSE(adapter->GateOpen());
    EXPECT_EQ(ReadTuner(0, 1), std::nullopt);

    AdapterOptions withoutTuner;
    withoutTuner.tuner.present = false;
    Plug(withoutTuner);
    OpenGate();
    EXPECT_EQ(ReadTuner(0, 1), std::nullopt);
}

TEST_F(DemodulatorTest, PowerDownAndUpAsTheHostSequencesThem) {
    ASSERT_TRUE(adapter->DemodPoweredUp());
    ASSERT_TRUE(adapter->TunerPoweredUp());
    adapter->ClearTraces();

    // Down: tuner power register to 0xEE behind the gate, then the demodulator's power bits.
    const uint16_t d = *ReadDemod(0x10, 0x040D);
    OpenGate();
    EXPECT_EQ(ReadTuner(9, 1), (std::vector<uint8_t>{0x00}));
    WriteTuner(9, {0xEE});
    CloseGate();
    WriteDemod(0x10, 0x0410, 0x0000);
    WriteDemod(0x10, 0x040D, d | 0x0003);
    EXPECT_FALSE(adapter->DemodPoweredUp());
    EXPECT_FALSE(adapter->TunerPoweredUp());
    EXPECT_EQ(adapter->RegisterTrace(),
              (std::vector<RegisterAccess>{DemodRead(0x040D, 0), DemodWrite(0x0301, 0x6000),
                                           TunerRead(9, 0x00), TunerWrite(9, 0xEE),
                                           DemodWrite(0x0301, 0x6080), DemodWrite(0x0410, 0),
                                           DemodWrite(0x040D, 0x0003)}));

    // The register interface stays alive while powered down.
    OpenGate();
    EXPECT_EQ(ReadTuner(9, 1), (std::vector<uint8_t>{0xEE}));
    WriteTuner(9, {0x20});
    CloseGate();
    WriteDemod(0x10, 0x040D, *ReadDemod(0x10, 0x040D) & ~0x0003);
    EXPECT_TRUE(adapter->DemodPoweredUp());
    EXPECT_TRUE(adapter->TunerPoweredUp());
}

TEST_F(DemodulatorTest, AnAbsentDemodulatorLeavesOnlyTheEeprom) {
    AdapterOptions options;
    options.demodulator.present = false;
    Plug(options);
    for (uint8_t address : {uint8_t{0x10}, uint8_t{0x18}, kTunerAddress}) {
        EXPECT_EQ(I2cRead(address, {0x84, 0x01}, 2).status, TransferStatus::Stall) << int(address);
        Send({6});
    }
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Ok);
}

}  // namespace
}  // namespace adapter::test
