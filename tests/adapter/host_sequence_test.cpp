// The adapter driven the way the host drives it: each I2C read that is not answered is followed by
// the recover command and one retry.
#include <gtest/gtest.h>

#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

constexpr uint8_t kTarget = 0x14;

class HostSequenceTest : public AdapterTest {
protected:
    std::optional<std::vector<uint8_t>> HostRead(uint8_t address, std::vector<uint8_t> registerBytes,
                                                 uint16_t length) {
        Answer answer = I2cRead(address, registerBytes, length);
        if (answer.status != TransferStatus::Ok) {
            Send({6});
            answer = I2cRead(address, registerBytes, length);
        }
        if (answer.status != TransferStatus::Ok) return std::nullopt;
        return answer.bytes;
    }

    std::optional<uint16_t> HostReadDemod(uint8_t address, uint16_t reg) {
        const auto bytes = HostRead(address, {static_cast<uint8_t>(reg >> 8 | 0x80), static_cast<uint8_t>(reg)}, 2);
        if (!bytes) return std::nullopt;
        return static_cast<uint16_t>((*bytes)[0] << 8 | (*bytes)[1]);
    }

    // The identity check and, when the chip is not yet at the target, its relocation.
    void Detect() {
        HostRead(0xA2, {0x80, 0x00}, 2);
        if (HostReadDemod(kTarget, 0x0401) == kDemodVendorWord) return;
        ASSERT_EQ(HostReadDemod(kDemodDefaultAddress, 0x0401), kDemodVendorWord);
        ASSERT_EQ(HostReadDemod(kDemodDefaultAddress, 0x0402), kDemodDeviceWord);
        WriteDemod(kDemodDefaultAddress, 0x0410, 0x0001);
        WriteDemod(kDemodDefaultAddress, 0x00F4, 0x0800);
        WriteDemod(kDemodDefaultAddress, 0x0400, ((kTarget & 0x7E) << 3) | 1);
        WriteDemod(kTarget, 0x0400, *HostReadDemod(kTarget, 0x0400) & 0x03F0);
    }

    // Tuner creation behind the open gate: register block, read-back, calibration, power mode 3.
    void CreateTuner() {
        WriteDemod(kTarget, 0x0301, 0x6000);
        WriteTuner(1, {0x3F, 0x74, 0x00, 0x08, 0x93, 0x88, 0x80, 0x60, 0x20, 0x1E, 0x30, 0xFF, 0x80, 0xFF,
                       0x00, 0x2C, 0x42});
        std::vector<uint8_t> image = *HostRead(kTunerAddress, {0}, 18);
        if (image[0] == 0x62) {
            image[9] = 0x30;
            WriteTuner(9, {0x30});
        }
        image[3] |= 0x40;
        WriteTuner(3, {image[3]});
        WriteTuner(3, {static_cast<uint8_t>(image[3] | 0x80)});
        for (int pass = 0; pass < 8; ++pass) {
            WriteTuner(3, {static_cast<uint8_t>(image[3] & ~0x40)});
            WriteTuner(3, {image[3]});
        }
        WriteTuner(3, {static_cast<uint8_t>(image[3] & ~0x40)});
        ASSERT_EQ(*HostRead(kTunerAddress, {8}, 1), std::vector<uint8_t>{0x40});
        ASSERT_EQ(*HostRead(kTunerAddress, {7}, 1), std::vector<uint8_t>{138});
        WriteTuner(11, {static_cast<uint8_t>((image[11] & 0xFC) | 3)});
        WriteDemod(kTarget, 0x0301, 0x6080);
    }

    void PowerDown() {
        const uint16_t d = *HostReadDemod(kTarget, 0x040D);
        WriteDemod(kTarget, 0x0301, 0x6000);
        if (HostRead(kTunerAddress, {9}, 1) == std::vector<uint8_t>{0xEE}) {
            WriteDemod(kTarget, 0x0301, 0x6080);
            return;
        }
        WriteTuner(9, {0xEE});
        WriteDemod(kTarget, 0x0301, 0x6080);
        WriteDemod(kTarget, 0x0410, 0x0000);
        WriteDemod(kTarget, 0x040D, d | 0x0003);
        WriteDemod(kTarget, 0x0407, 0xFFFF);
        WriteDemod(kTarget, 0x0408, 0xFFFF);
        WriteDemod(kTarget, 0x0409, 0xFFF5);
    }
};

TEST_F(HostSequenceTest, FirstDetectionRelocatesAndPaysForEachNakWithARecover) {
    Detect();
    EXPECT_EQ(adapter->DemodAddress(), kTarget);
    const std::vector<BridgeMessage> trace = adapter->BridgeTrace();
    const std::vector<BridgeMessage> expectedStart = {
        // Nothing answers at 0xA2: stall, recover, retry, stall.
        Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall),
        // The target address is still empty.
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall),
        // The chip answers at its default address once the halt left by the last NAK is recovered.
        Out({2, 0x11, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0x11, 0x84, 0x01, 0, 2}), In({0x01, 0xB3}),
        Out({2, 0x11, 0x84, 0x02, 0, 2}), In({0x30, 0x01}),
        Out({3, 0x10, 0x04, 0x10, 0x00, 0x01}), Out({3, 0x10, 0x00, 0xF4, 0x08, 0x00}),
        Out({3, 0x10, 0x04, 0x00, 0x00, 0xA1}),
        Out({2, 0x15, 0x84, 0x00, 0, 2}), In({0x00, 0xA1}),
        Out({3, 0x14, 0x04, 0x00, 0x00, 0xA0}),
    };
    EXPECT_EQ(trace, expectedStart);
}

TEST_F(HostSequenceTest, SecondDetectionFindsTheChipAtItsAddress) {
    Detect();
    adapter->ClearTraces();
    Detect();
    const std::vector<BridgeMessage> expected = {
        Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall),
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({0x01, 0xB3}),
    };
    EXPECT_EQ(adapter->BridgeTrace(), expected);
}

TEST_F(HostSequenceTest, TunerCreationCalibratesAndPowerDownIsSkippedWhenAlreadyDown) {
    Detect();
    CreateTuner();
    EXPECT_EQ(adapter->TunerRegister(9), 0x30);
    EXPECT_EQ(adapter->TunerRegister(11), 0x33);
    EXPECT_FALSE(adapter->GateOpen());

    PowerDown();
    EXPECT_FALSE(adapter->DemodPoweredUp());
    EXPECT_FALSE(adapter->TunerPoweredUp());

    adapter->ClearTraces();
    PowerDown();
    EXPECT_EQ(adapter->RegisterTrace(),
              (std::vector<RegisterAccess>{DemodRead(0x040D, 0x0003), DemodWrite(0x0301, 0x6000),
                                           TunerRead(9, 0xEE), DemodWrite(0x0301, 0x6080)}));
}

}  // namespace
}  // namespace adapter::test
