// Transport faults: time-outs, stalls and a disconnected device.
#include "driver_fixture.h"

namespace bdatest {
namespace {

using adapter::BridgeMessage;
using adapter::In;
using adapter::Out;
using simusb::TransferStatus;

class TransportTest : public DriverTest {
protected:
    // The messages before the wake that follows the EEPROM load at start.
    std::vector<BridgeMessage> EepromPart(const std::vector<BridgeMessage>& trace)
    {
        auto wake = std::find(trace.begin(), trace.end(), Out({7, 0, 1}));
        EXPECT_NE(wake, trace.end());
        return std::vector<BridgeMessage>(trace.begin(), wake);
    }

    // Consecutive unanswered tries of one read stand as one message.
    static std::vector<BridgeMessage> Collapsed(const std::vector<BridgeMessage>& trace)
    {
        std::vector<BridgeMessage> collapsed;
        for (const BridgeMessage& message : trace) {
            if (collapsed.empty() || message.status != TransferStatus::Timeout || !(collapsed.back() == message)) {
                collapsed.push_back(message);
            }
        }
        return collapsed;
    }

    std::vector<uint8_t> Quarter(size_t index)
    {
        const adapter::EepromImage image = adapter_->EepromBytes();
        return std::vector<uint8_t>(image.begin() + index * 32, image.begin() + (index + 1) * 32);
    }
};

// The bus tries an unanswered read again every millisecond; the adapter stays silent for as many tries
// as it was told, so a count of more than a second's worth makes the driver give up on the read.
constexpr int kSilentTriesForOneRead = 1500;    // the read is cancelled, the retry is answered
constexpr int kSilentTriesForTwoReads = 2500;   // the read and its retry are cancelled

TEST_F(TransportTest, ATimedOutAnswerIsRecoveredOnceAndRetriedOnce)
{
    adapter_ = std::make_unique<adapter::DvbtAdapter>();
    adapter_->TimeOutTransfers(0x81, kSilentTriesForOneRead);
    PlugAdapter();
    const LONGLONG before = kernel_.Now();
    ASSERT_EQ(node_->Start(), STATUS_SUCCESS);
    EXPECT_GE(kernel_.Now() - before, 10000000);  // the one-second wait ran out once

    const std::vector<BridgeMessage> eeprom = Collapsed(EepromPart(adapter_->BridgeTrace()));
    ASSERT_GE(eeprom.size(), 7u);
    EXPECT_EQ(std::vector<BridgeMessage>(eeprom.begin(), eeprom.begin() + 7),
              (std::vector<BridgeMessage>{Out({2, 0xA1, 0, 0, 0x20}), In({}, TransferStatus::Timeout), Out({6}),
                                          Out({2, 0xA1, 0, 0, 0x20}), In({}, TransferStatus::Timeout),
                                          In(Quarter(0)), Out({2, 0xA1, 0x20, 0, 0x20})}));
    EXPECT_EQ(std::count(eeprom.begin(), eeprom.end(), Out({6})), 1);
    EXPECT_EQ(LogLines("board configuration 17, IF1 offset -2 MHz").size(), 1u);  // the retry delivered
    EXPECT_EQ(kernel_.LiveIrps(), 0u);
}

TEST_F(TransportTest, ASecondTimeOutFailsTheReadWithoutAnotherRecover)
{
    adapter_ = std::make_unique<adapter::DvbtAdapter>();
    adapter_->TimeOutTransfers(0x81, kSilentTriesForTwoReads);
    PlugAdapter();
    ASSERT_EQ(node_->Start(), STATUS_SUCCESS);

    // The failed quarter ends the EEPROM read; the device starts with the default board.
    const std::vector<BridgeMessage> eeprom = Collapsed(EepromPart(adapter_->BridgeTrace()));
    EXPECT_EQ(eeprom, (std::vector<BridgeMessage>{Out({2, 0xA1, 0, 0, 0x20}), In({}, TransferStatus::Timeout),
                                                  Out({6}), Out({2, 0xA1, 0, 0, 0x20}),
                                                  In({}, TransferStatus::Timeout)}));
    EXPECT_EQ(LogLines("ntrbda2: EEPROM not used").size(), 1u);
    EXPECT_EQ(LogLines("board configuration 17, IF1 offset 0 MHz").size(), 1u);
    EXPECT_EQ(kernel_.LiveIrps(), 0u);
}

TEST_F(TransportTest, AStalledCommandFailsTheCallAndThePipeIsUsableAfterwards)
{
    PlugAndStart();
    adapter_->ClearTraces();
    adapter_->StallEndpoint(0x01);
    std::unique_ptr<ksim::FileHandle> filter;
    EXPECT_FALSE(NT_SUCCESS(Open(filter)));
    // The wake stalled: nothing more was sent, no recover either.
    EXPECT_EQ(adapter_->BridgeTrace(), (std::vector<BridgeMessage>{Out({7, 0, 1}, TransferStatus::Stall)}));

    adapter_->ClearTraces();
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->BridgeTrace().front(), Out({7, 0, 1}));
}

// A halted response pipe fails the read; the driver clears the halt, so the retry is answered.
TEST_F(TransportTest, AStalledAnswerFailsThatReadAndTheRetryAfterTheResetSucceeds)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    adapter_->ClearTraces();
    adapter_->StallEndpoint(0x81);
    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    const std::vector<BridgeMessage> trace = adapter_->BridgeTrace();
    ASSERT_GE(trace.size(), 5u);
    EXPECT_EQ(std::vector<BridgeMessage>(trace.begin(), trace.begin() + 5),
              (std::vector<BridgeMessage>{Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
                                          Out({2, 0x15, 0x84, 0x01, 0, 2}), In({0x01, 0xB3})}));
    EXPECT_FALSE(adapter_->TunerPoweredUp());  // the power-down went ahead
}

TEST_F(TransportTest, ADisconnectMarksTheDeviceGoneAndLaterCallsSendNothing)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    adapter_->ClearTraces();
    adapter_->Disconnect();

    // The power-down probe finds the device gone with its first transfer and stops there.
    node_->SetDevicePower(PowerDeviceD3);
    const std::vector<BridgeMessage> trace = TakeBridgeTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].status, TransferStatus::Disconnected);

    node_->SetDevicePower(PowerDeviceD0);
    filter.reset();
    std::unique_ptr<ksim::FileHandle> second;
    EXPECT_EQ(Open(second), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(adapter_->BridgeTrace().empty());

    node_->SurpriseRemove();
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

}  // namespace
}  // namespace bdatest
