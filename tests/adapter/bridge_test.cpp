#include <gtest/gtest.h>

#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

constexpr uint8_t kAbsent = 0x50;

class BridgeTest : public AdapterTest {};

TEST_F(BridgeTest, ANakStallsTheResponsePipeUntilTheRecoverCommand) {
    EXPECT_EQ(Send({2, kAbsent | 1, 0, 0, 1}), TransferStatus::Ok);
    EXPECT_EQ(Receive(1).status, TransferStatus::Stall);
    // The halt outlives the NAK: the next read of a present chip stalls as well ...
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
    // ... until the bridge's recover command clears it, after which the retry is answered.
    EXPECT_EQ(Send({6}), TransferStatus::Ok);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).bytes, (std::vector<uint8_t>{0xC0}));

    EXPECT_EQ(adapter->BridgeTrace(),
              (std::vector<BridgeMessage>{Out({2, kAbsent | 1, 0, 0, 1}), In({}, TransferStatus::Stall),
                                          Out({2, 0xA1, 0, 0, 1}), In({}, TransferStatus::Stall),
                                          Out({6}), Out({2, 0xA1, 0, 0, 1}), In({0xC0})}));
}

TEST_F(BridgeTest, AWriteToAnAbsentChipAlsoHaltsTheResponsePipe) {
    EXPECT_EQ(I2cWrite(kAbsent, {1, 2}), TransferStatus::Ok);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
}

TEST_F(BridgeTest, ResetPipeClearsANakHalt) {
    I2cRead(kAbsent, {0}, 1);
    EXPECT_EQ(adapter->ResetPipe(kResponseEndpoint), TransferStatus::Ok);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Ok);
}

TEST_F(BridgeTest, AnInjectedNakSilencesAPresentChipUntilLifted) {
    adapter->NakAddress(kEepromAddress);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
    adapter->NakAddress(kEepromAddress, false);
    Send({6});
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Ok);
}

TEST_F(BridgeTest, AnswersAreHandedOutOnceInPiecesAndReplacedByANewRead) {
    EXPECT_EQ(Receive(4).status, TransferStatus::Timeout);  // nothing asked yet

    Send({2, 0xA1, 0, 0, 4});
    const EepromImage image = MakeEepromImage(EepromVariant::Valid);
    EXPECT_EQ(Receive(2).bytes, (std::vector<uint8_t>{image[0], image[1]}));
    EXPECT_EQ(Receive(8).bytes, (std::vector<uint8_t>{image[2], image[3]}));
    EXPECT_EQ(Receive(1).status, TransferStatus::Timeout);

    Send({2, 0xA1, 0, 0, 4});
    Send({2, 0xA1, 7, 0, 1});
    EXPECT_EQ(Receive(4).bytes, (std::vector<uint8_t>{image[7]}));

    Send({2, 0xA1, 0, 0, 0});
    EXPECT_EQ(Receive(4).status, TransferStatus::Ok);  // an empty answer is a zero-length packet
}

TEST_F(BridgeTest, RecoverDropsAPendingAnswer) {
    Send({2, 0xA1, 0, 0, 4});
    Send({6});
    EXPECT_EQ(Receive(4).status, TransferStatus::Timeout);
}

TEST_F(BridgeTest, PowerAndSuspendCommandsChangeTheBridgeState) {
    EXPECT_TRUE(adapter->BridgeAwake());
    EXPECT_FALSE(adapter->BridgeStreaming());
    EXPECT_EQ(Send({7, 1}), TransferStatus::Ok);
    EXPECT_TRUE(adapter->BridgeStreaming());
    EXPECT_EQ(Send({7, 2}), TransferStatus::Ok);
    EXPECT_FALSE(adapter->BridgeStreaming());

    Send({7, 1});
    EXPECT_EQ(Send({7, 0}), TransferStatus::Ok);
    EXPECT_FALSE(adapter->BridgeAwake());
    EXPECT_FALSE(adapter->BridgeStreaming());  // sleep ends the stream
    EXPECT_EQ(Send({7, 0, 1}), TransferStatus::Ok);
    EXPECT_TRUE(adapter->BridgeAwake());

    EXPECT_FALSE(adapter->SuspendA().has_value());
    Send({8, 0xFF});
    Send({9, 0x00});
    EXPECT_EQ(adapter->SuspendA(), 0xFF);
    EXPECT_EQ(adapter->SuspendB(), 0x00);
}

TEST_F(BridgeTest, ASleepingBridgeRunsNoI2cTransactions) {
    Send({7, 0});
    EXPECT_EQ(I2cWrite(kEepromAddress, {0, 0x55}), TransferStatus::Ok);
    EXPECT_EQ(adapter->EepromBytes()[0], 0xC0);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
    Send({7, 0, 1});
    Send({6});
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).bytes, (std::vector<uint8_t>{0xC0}));
}

TEST_F(BridgeTest, UnknownOrMalformedMessagesStallTheCommandPipeUntilReset) {
    const std::vector<std::vector<uint8_t>> messages = {
        {},           {1},        {2, 0xA0, 0, 0, 1}, {2, 0xA1, 0},  {3, 0xA1, 0}, {3},
        {6, 0},       {7},        {7, 3},             {7, 0, 2},     {7, 1, 1},    {8},
        {9, 1, 2},    {0x42, 0},
    };
    for (const std::vector<uint8_t>& message : messages) {
        SCOPED_TRACE(testing::PrintToString(message));
        Plug();
        EXPECT_EQ(Send(message), TransferStatus::Stall);
        EXPECT_EQ(Send({7, 1}), TransferStatus::Stall);
        EXPECT_FALSE(adapter->BridgeStreaming());
        EXPECT_EQ(adapter->ResetPipe(kCommandEndpoint), TransferStatus::Ok);
        EXPECT_EQ(Send({7, 1}), TransferStatus::Ok);
        EXPECT_TRUE(adapter->BridgeStreaming());
    }
}

TEST_F(BridgeTest, ATimedOutCommandIsNotRun) {
    adapter->TimeOutTransfers(kCommandEndpoint, 2);
    EXPECT_EQ(Send({7, 1}), TransferStatus::Timeout);
    EXPECT_EQ(Send({7, 1}), TransferStatus::Timeout);
    EXPECT_FALSE(adapter->BridgeStreaming());
    EXPECT_EQ(Send({7, 1}), TransferStatus::Ok);
    EXPECT_TRUE(adapter->BridgeStreaming());
    EXPECT_EQ(adapter->BridgeTrace().front(), Out({7, 1}, TransferStatus::Timeout));
}

TEST_F(BridgeTest, ATimedOutAnswerStaysPendingUntilRecovered) {
    adapter->TimeOutTransfers(kResponseEndpoint);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Timeout);
    EXPECT_EQ(Receive(1).bytes, (std::vector<uint8_t>{0xC0}));
}

TEST_F(BridgeTest, AnInjectedStallHoldsUntilResetPipeNotRecover) {
    adapter->StallEndpoint(kResponseEndpoint);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
    Send({6});
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Stall);
    EXPECT_EQ(adapter->ResetPipe(kResponseEndpoint), TransferStatus::Ok);
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Ok);

    adapter->StallEndpoint(kCommandEndpoint);
    EXPECT_EQ(Send({7, 1}), TransferStatus::Stall);
    EXPECT_FALSE(adapter->BridgeStreaming());
    ASSERT_TRUE(adapter->SelectConfiguration(kConfigurationValue));  // a configuration clears halts
    EXPECT_EQ(Send({7, 1}), TransferStatus::Ok);
}

TEST_F(BridgeTest, ADisconnectedAdapterAnswersNothing) {
    adapter->Disconnect();
    EXPECT_EQ(Send({7, 1}), TransferStatus::Disconnected);
    EXPECT_EQ(Receive(1).status, TransferStatus::Disconnected);
    EXPECT_EQ(Receive(188, kStreamEndpoint).status, TransferStatus::Disconnected);
    EXPECT_EQ(adapter->ResetPipe(kCommandEndpoint), TransferStatus::Disconnected);
    EXPECT_FALSE(adapter->SelectConfiguration(kConfigurationValue));
    EXPECT_TRUE(adapter->DeviceDescriptor().empty());
    EXPECT_TRUE(adapter->ConfigurationDescriptor().empty());
    EXPECT_FALSE(adapter->BridgeStreaming());
}

TEST_F(BridgeTest, OnlyTheConfiguredBulkEndpointsInTheirDirectionExist) {
    uint8_t byte = 0;
    EXPECT_EQ(adapter->BulkIn(kCommandEndpoint, &byte, 1).status, TransferStatus::NoEndpoint);
    EXPECT_EQ(adapter->BulkOut(kResponseEndpoint, &byte, 1).status, TransferStatus::NoEndpoint);
    EXPECT_EQ(adapter->BulkOut(0x02, &byte, 1).status, TransferStatus::NoEndpoint);
    EXPECT_EQ(adapter->ResetPipe(0x82), TransferStatus::NoEndpoint);

    EXPECT_FALSE(adapter->SelectConfiguration(2));
    EXPECT_TRUE(adapter->SelectConfiguration(0));
    EXPECT_FALSE(adapter->Configured());
    EXPECT_EQ(Send({7, 1}), TransferStatus::NoEndpoint);
}

TEST_F(BridgeTest, ASuspendedAdapterDoesNotAnswer) {
    adapter->SetSuspended(true);
    EXPECT_EQ(Send({7, 1}), TransferStatus::Timeout);
    adapter->SetSuspended(false);
    EXPECT_EQ(Send({7, 1}), TransferStatus::Ok);
}

TEST_F(BridgeTest, PortResetReturnsTheBridgeToItsPowerOnState) {
    Send({7, 1});
    I2cRead(kAbsent, {0}, 1);
    adapter->StallEndpoint(kCommandEndpoint);
    adapter->PortReset();
    EXPECT_FALSE(adapter->Configured());
    EXPECT_FALSE(adapter->BridgeStreaming());
    ASSERT_TRUE(adapter->SelectConfiguration(kConfigurationValue));
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).status, TransferStatus::Ok);
}

}  // namespace
}  // namespace adapter::test
