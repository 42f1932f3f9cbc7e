// The pins: data intersection and the output pin's state changes.
#include "driver_fixture.h"

#include "device.h"

#include <cstring>

namespace bdatest {
namespace {

using adapter::DemodWrite;
using adapter::RegisterAccess;

// A data-intersection request: the pin, then a list of one caller data range.
struct IntersectionRequest {
    KSP_PIN pin;
    KSMULTIPLE_ITEM list;
    KS_DATARANGE_BDA_TRANSPORT range;  // only the first `FormatSize` bytes count
};

class PinTest : public DriverTest {
protected:
    void SetUp() override
    {
        PlugAndStart();
        ASSERT_EQ(Open(filter_), STATUS_SUCCESS);
    }

    // `callerRange` heads a range of callerRange.FormatSize bytes.
    ksim::IoResult Intersect(ULONG pinId, const KSDATARANGE& callerRange, void* output, ULONG outputLength)
    {
        IntersectionRequest request = {};
        request.pin.Property.Set = KSPROPSETID_Pin;
        request.pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
        request.pin.Property.Flags = KSPROPERTY_TYPE_GET;
        request.pin.PinId = pinId;
        request.list.Size = sizeof(KSMULTIPLE_ITEM) + callerRange.FormatSize;
        request.list.Count = 1;
        std::memcpy(&request.range, &callerRange, callerRange.FormatSize);
        const ULONG length = sizeof(KSP_PIN) + request.list.Size;
        return filter_->Property(&request, length, output, outputLength);
    }

    static KS_DATARANGE_BDA_TRANSPORT TransportRange(ULONG formatSize)
    {
        KS_DATARANGE_BDA_TRANSPORT range = {};
        range.DataRange.FormatSize = formatSize;
        range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
        range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
        range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
        range.BdaTransportInfo.ulcbPhyiscalPacket = 188;
        range.BdaTransportInfo.ulcbPhyiscalFrame = 39480;
        return range;
    }

    std::unique_ptr<ksim::FileHandle> filter_;
};

TEST_F(PinTest, IntersectionAsksForTheSizeAndRefusesASmallBuffer)
{
    const KS_DATARANGE_BDA_TRANSPORT range = TransportRange(sizeof(KS_DATARANGE_BDA_TRANSPORT));
    ksim::IoResult query = Intersect(1, range.DataRange, nullptr, 0);
    EXPECT_EQ(query.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(query.information, sizeof(KS_DATARANGE_BDA_TRANSPORT));

    uint8_t small[40] = {};
    EXPECT_EQ(Intersect(1, range.DataRange, small, sizeof(small)).status, STATUS_BUFFER_TOO_SMALL);

    KS_DATARANGE_BDA_TRANSPORT result = {};
    ksim::IoResult answer = Intersect(1, range.DataRange, &result, sizeof(result));
    ASSERT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.information, sizeof(KS_DATARANGE_BDA_TRANSPORT));
    EXPECT_EQ(std::memcmp(&result, &range, sizeof(result)), 0);
}

// A caller range without the transport information gets the pin's own complete format.
TEST_F(PinTest, IntersectionNeverReadsPastAShortCallerRange)
{
    KS_DATARANGE_BDA_TRANSPORT shortRange = TransportRange(sizeof(KSDATARANGE));
    shortRange.BdaTransportInfo = {};  // not part of the caller's range
    KS_DATARANGE_BDA_TRANSPORT result = {};
    ksim::IoResult answer = Intersect(1, shortRange.DataRange, &result, sizeof(result));
    ASSERT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.information, sizeof(KS_DATARANGE_BDA_TRANSPORT));
    EXPECT_EQ(result.DataRange.FormatSize, sizeof(KS_DATARANGE_BDA_TRANSPORT));
    EXPECT_EQ(result.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT);
    EXPECT_EQ(result.BdaTransportInfo.ulcbPhyiscalPacket, 188u);
    EXPECT_EQ(result.BdaTransportInfo.ulcbPhyiscalFrame, 39480u);
}

TEST_F(PinTest, TheAntennaPinAnswersWithItsSixtyFourByteFormat)
{
    KSDATARANGE range = {};
    range.FormatSize = sizeof(KSDATARANGE);
    range.MajorFormat = KSDATAFORMAT_TYPE_BDA_ANTENNA;
    range.SubFormat = KSDATAFORMAT_SUBTYPE_NONE;
    range.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    KSDATARANGE result = {};
    ksim::IoResult answer = Intersect(0, range, &result, sizeof(result));
    ASSERT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.information, sizeof(KSDATARANGE));
    EXPECT_EQ(result.MajorFormat, KSDATAFORMAT_TYPE_BDA_ANTENNA);
    EXPECT_EQ(Intersect(0, range, nullptr, 0).status, STATUS_BUFFER_OVERFLOW);
}

class OutputPinTest : public PinTest {
protected:
    std::unique_ptr<ksim::FileHandle> CreateOutputPin()
    {
        const KS_DATARANGE_BDA_TRANSPORT format = TransportRange(sizeof(KS_DATARANGE_BDA_TRANSPORT));
        std::unique_ptr<ksim::FileHandle> pin;
        EXPECT_EQ(filter_->CreatePin(1, format.DataRange, pin), STATUS_SUCCESS);
        return pin;
    }

    DeviceContext* Context() { return static_cast<DeviceContext*>(node_->KsDevice()->Context); }

    // The writes of the trace to the demodulator's 32 PID registers.
    std::vector<RegisterAccess> PidRegisterWrites() const
    {
        std::vector<RegisterAccess> writes;
        for (const RegisterAccess& access : adapter_->RegisterTrace()) {
            if (access.chip == adapter::Chip::Demodulator && access.access == adapter::Access::Write &&
                access.reg >= 212 && access.reg < 244) {
                writes.push_back(access);
            }
        }
        return writes;
    }
};

TEST_F(OutputPinTest, RunWritesTheMappedPidsInSlotOrder)
{
    std::unique_ptr<ksim::FileHandle> pin = CreateOutputPin();
    ASSERT_NE(pin, nullptr);
    Context()->pidSlots[3] = 0x0100;
    Context()->pidSlots[7] = 0x0011;
    adapter_->ClearTraces();
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(PidRegisterWrites(), (std::vector<RegisterAccess>{DemodWrite(212, 0x2100), DemodWrite(213, 0x2011)}));
    EXPECT_EQ(Context()->pinState, (ULONG)KSSTATE_RUN);
}

// A PID unmapped since the last run no longer passes: its register is cleared.
TEST_F(OutputPinTest, RunClearsThePidRegistersOfUnmappedPids)
{
    std::unique_ptr<ksim::FileHandle> pin = CreateOutputPin();
    ASSERT_NE(pin, nullptr);
    Context()->pidSlots[0] = 0x0100;
    Context()->pidSlots[1] = 0x0101;
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    Context()->pidSlots[0] = PID_SLOT_FREE;
    adapter_->ClearTraces();
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(PidRegisterWrites(), (std::vector<RegisterAccess>{DemodWrite(212, 0x2101), DemodWrite(213, 0)}));
    EXPECT_EQ(adapter_->DemodRegister(213), 0);
}

TEST_F(OutputPinTest, RunWithoutMappedPidsWritesNoPidRegister)
{
    std::unique_ptr<ksim::FileHandle> pin = CreateOutputPin();
    ASSERT_NE(pin, nullptr);
    adapter_->ClearTraces();
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_TRUE(PidRegisterWrites().empty());
    EXPECT_TRUE(adapter_->BridgeStreaming());
    ASSERT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(Context()->pinState, (ULONG)KSSTATE_STOP);
}

}  // namespace
}  // namespace bdatest
