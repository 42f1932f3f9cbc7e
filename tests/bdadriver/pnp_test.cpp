// Plug and Play and power: add, start, open and close, power changes, removal, and what is left in pool.
#include "driver_fixture.h"

#include <bdamedia.h>

namespace bdatest {
namespace {

using adapter::BridgeMessage;
using adapter::Out;

class PnpTest : public DriverTest {};

TEST_F(PnpTest, StartOffersTheFilterWithTheDemodulatorPoweredDown)
{
    PlugAndStart();
    EXPECT_EQ(adapter_->DemodAddress(), kDemodAddress);
    EXPECT_FALSE(adapter_->TunerPoweredUp());
    EXPECT_FALSE(adapter_->GateOpen());
    std::vector<ksim::DeviceInterface> interfaces = node_->Interfaces();
    ASSERT_FALSE(interfaces.empty());
    auto has = [&](const GUID& category) {
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const ksim::DeviceInterface& i) { return i.classGuid == category && i.enabled; });
    };
    EXPECT_TRUE(has(KSCATEGORY_BDA_RECEIVER_COMPONENT));
    EXPECT_TRUE(has(KSCATEGORY_BDA_NETWORK_TUNER));
}

TEST_F(PnpTest, FirstOpenInitialisesAndOnlyTheLastClosePowersDown)
{
    PlugAndStart();
    adapter_->ClearTraces();

    std::unique_ptr<ksim::FileHandle> first;
    std::unique_ptr<ksim::FileHandle> second;
    ASSERT_EQ(Open(first), STATUS_SUCCESS);
    std::vector<BridgeMessage> trace = TakeBridgeTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), Out({7, 0, 1}));  // wake before the detection
    EXPECT_TRUE(adapter_->TunerPoweredUp());

    ASSERT_EQ(Open(second), STATUS_SUCCESS);
    EXPECT_TRUE(TakeBridgeTrace().empty());

    ASSERT_EQ(first->Close(), STATUS_SUCCESS);
    EXPECT_TRUE(TakeBridgeTrace().empty());
    EXPECT_TRUE(adapter_->TunerPoweredUp());

    ASSERT_EQ(second->Close(), STATUS_SUCCESS);
    trace = TakeBridgeTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), Out({7, 0}));  // sleep after the power-down
    EXPECT_FALSE(adapter_->TunerPoweredUp());
    EXPECT_FALSE(adapter_->BridgeAwake());
}

// A failed first open is undone: it is not counted, so the next open initialises again.
TEST_F(PnpTest, AFailedOpenIsNotCounted)
{
    PlugAndStart();
    adapter_->NakAddress(kDemodAddress);
    std::unique_ptr<ksim::FileHandle> filter;
    NTSTATUS failed = Open(filter);
    EXPECT_FALSE(NT_SUCCESS(failed));
    EXPECT_NE(failed, (NTSTATUS)0xFFFFFFFF);
    EXPECT_EQ(filter, nullptr);

    adapter_->NakAddress(kDemodAddress, false);
    adapter_->ClearTraces();
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    EXPECT_FALSE(TakeBridgeTrace().empty());
    EXPECT_TRUE(adapter_->TunerPoweredUp());

    ASSERT_EQ(filter->Close(), STATUS_SUCCESS);
    EXPECT_FALSE(adapter_->TunerPoweredUp());
}

TEST_F(PnpTest, PowerDownSuspendsTheBridgeAndD0Reinitialises)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);

    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_FALSE(adapter_->TunerPoweredUp());
    EXPECT_EQ(adapter_->SuspendA(), std::optional<uint8_t>(0xFF));
    EXPECT_EQ(adapter_->SuspendB(), std::optional<uint8_t>(0x00));
    std::vector<BridgeMessage> trace = TakeBridgeTrace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], Out({8, 0xFF}));
    EXPECT_EQ(trace.back(), Out({9, 0x00}));

    const size_t detections = LogLines("ntrbda2: demodulator 0 at 14, RF tuner ready").size();
    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    trace = TakeBridgeTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), Out({7, 0, 1}));
    EXPECT_EQ(adapter_->DemodAddress(), kDemodAddress);
    EXPECT_TRUE(adapter_->TunerPoweredUp());
    EXPECT_EQ(LogLines("ntrbda2: demodulator 0 at 14, RF tuner ready").size(), detections + 1);
}

TEST_F(PnpTest, PowerDownOfAnIdleDeviceOnlySuspendsTheBridge)
{
    PlugAndStart();
    adapter_->ClearTraces();
    ASSERT_EQ(node_->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    std::vector<BridgeMessage> trace = TakeBridgeTrace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(std::vector<BridgeMessage>(trace.end() - 2, trace.end()),
              (std::vector<BridgeMessage>{Out({8, 0xFF}), Out({9, 0x00})}));
    // The probe reads the demodulator's vendor word and the tuner's power register, nothing more.
    for (const BridgeMessage& message : trace) {
        EXPECT_NE(message, Out({7, 0, 1}));
    }
}

TEST_F(PnpTest, HibernationIsRefusedOnlyWhileStreaming)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    EXPECT_EQ(node_->QuerySystemPower(PowerSystemHibernate, PowerActionHibernate), STATUS_SUCCESS);

    KS_DATARANGE_BDA_TRANSPORT format = {};
    format.DataRange.FormatSize = sizeof(KS_DATARANGE_BDA_TRANSPORT);
    format.DataRange.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
    format.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
    format.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
    format.BdaTransportInfo.ulcbPhyiscalPacket = 188;
    format.BdaTransportInfo.ulcbPhyiscalFrame = 39480;
    std::unique_ptr<ksim::FileHandle> pin;
    ASSERT_EQ(filter->CreatePin(1, format.DataRange, pin), STATUS_SUCCESS);
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);

    // Nothing answers at 0xA2 on this adapter, so a running stream refuses hibernation.
    EXPECT_EQ(node_->QuerySystemPower(PowerSystemHibernate, PowerActionHibernate), STATUS_POWER_STATE_INVALID);
    EXPECT_EQ(node_->QuerySystemPower(PowerSystemSleeping3, PowerActionSleep), STATUS_SUCCESS);

    ASSERT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(node_->QuerySystemPower(PowerSystemHibernate, PowerActionHibernate), STATUS_SUCCESS);
}

TEST_F(PnpTest, SurpriseRemovalSilencesTheDriverAndRemovalFreesEverything)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    EXPECT_GT(DriverAllocations(), 0u);

    node_->SurpriseRemove();
    adapter_->ClearTraces();
    filter.reset();
    EXPECT_TRUE(adapter_->BridgeTrace().empty());

    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

TEST_F(PnpTest, RepeatedStartLeaksNothing)
{
    PlugAndStart();
    const size_t afterFirstStart = DriverAllocations();
    const size_t bytesAfterFirstStart = kernel_.Pool().OutstandingBytes(ksim::Tag("Wdm "));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(node_->Stop(), STATUS_SUCCESS);
        ASSERT_EQ(node_->Start(), STATUS_SUCCESS);
    }
    EXPECT_EQ(DriverAllocations(), afterFirstStart);
    EXPECT_EQ(kernel_.Pool().OutstandingBytes(ksim::Tag("Wdm ")), bytesAfterFirstStart);

    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

class MissingEndpoint : public DriverTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(MissingEndpoint, StartFailsAndOffersNoFilter)
{
    adapter_ = std::make_unique<adapter::DvbtAdapter>();
    adapter_->OmitEndpoint(GetParam());
    PlugAdapter();
    ASSERT_EQ(node_->AddStatus(), STATUS_SUCCESS);
    EXPECT_FALSE(NT_SUCCESS(node_->Start()));
    EXPECT_TRUE(node_->Interfaces().empty());
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endpoints, MissingEndpoint, ::testing::Values(0x01, 0x81, 0x86),
    [](const auto& info) { return "Endpoint" + std::to_string(info.param); });

TEST_F(PnpTest, StartFailsWhenTheConfigurationCannotBeRead)
{
    adapter_ = std::make_unique<adapter::DvbtAdapter>();
    PlugAdapter();
    ASSERT_EQ(node_->AddStatus(), STATUS_SUCCESS);
    adapter_->Disconnect();
    EXPECT_FALSE(NT_SUCCESS(node_->Start()));
    EXPECT_TRUE(node_->Interfaces().empty());
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

// Two adapters on one driver keep their own state: board, open count and transfers.
TEST_F(PnpTest, TwoAdaptersWorkSideBySide)
{
    adapter::AdapterOptions options;
    options.eeprom = adapter::MakeEepromImage(adapter::EepromVariant::ConfigBelow20);
    PlugAndStart(options);
    adapter::DvbtAdapter& other = ExtraAdapter();
    ksim::DeviceNode& otherNode = kernel_.PlugUsbDevice(other, *driver_);
    ASSERT_EQ(otherNode.Start(), STATUS_SUCCESS);
    EXPECT_EQ(LogLines("board configuration 12, IF1 offset 0 MHz").size(), 1u);
    EXPECT_EQ(LogLines("board configuration 17, IF1 offset -2 MHz").size(), 1u);

    std::unique_ptr<ksim::FileHandle> filter;
    std::unique_ptr<ksim::FileHandle> otherFilter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    other.ClearTraces();
    ASSERT_EQ(otherNode.OpenFilter(otherFilter), STATUS_SUCCESS);
    EXPECT_FALSE(other.BridgeTrace().empty());  // its own first open initialises it
    EXPECT_TRUE(adapter_->TunerPoweredUp());
    EXPECT_TRUE(other.TunerPoweredUp());

    adapter_->ClearTraces();
    ASSERT_EQ(otherFilter->Close(), STATUS_SUCCESS);
    EXPECT_FALSE(other.TunerPoweredUp());
    EXPECT_TRUE(adapter_->TunerPoweredUp());
    EXPECT_TRUE(adapter_->BridgeTrace().empty());

    ASSERT_EQ(otherNode.Remove(), STATUS_SUCCESS);
    ASSERT_EQ(filter->Close(), STATUS_SUCCESS);
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

// Every allocation of Add fails in turn; each failure leaves nothing behind.
TEST_F(PnpTest, AddFreesWhatItAllocatedWhenALaterAllocationFails)
{
    driver_ = &kernel_.LoadDriver(NTRBDA2_MODULE, "ntrbda2");
    size_t failures = 0;
    for (size_t nth = 1; nth < 64; ++nth) {
        SCOPED_TRACE(nth);
        adapter::DvbtAdapter& adapter = ExtraAdapter();
        const size_t before = kernel_.Pool().AllocationCount();
        kernel_.Pool().FailAllocation(nth);
        ksim::DeviceNode& node = kernel_.PlugUsbDevice(adapter, *driver_);
        const bool reached = kernel_.Pool().AllocationCount() - before >= nth;
        if (NT_SUCCESS(node.AddStatus())) {
            EXPECT_FALSE(reached) << "an allocation failed but Add succeeded";
            ASSERT_EQ(node.Remove(), STATUS_SUCCESS);
            break;
        }
        ++failures;
        EXPECT_EQ(node.AddStatus(), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(DriverAllocations(), 0u);
    }
    EXPECT_GT(failures, 1u);  // the context and at least one of its buffers
}

}  // namespace
}  // namespace bdatest
