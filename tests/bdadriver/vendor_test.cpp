// The vendor sets on the filter: raw I2C within bounds, the read data, stream and power control,
// the status block, and the event that announces a raw read.
#include "filter_fixture.h"

#include <adapter/eeprom_image.h>

#include <cstring>
#include <thread>

namespace bdatest {
namespace {

using adapter::Out;

// The helpers pack each request byte by byte and send it through filter_, so replacing filter_
// changes which handle, and so which caller, makes every later request.
class VendorTest : public FilterTest {
protected:
    void SetUp() override { OpenAdapter(); }

    // The buffer length is exactly the vector's size, which is how the tests present short
    // requests. The vector is taken by value because the property call needs writable memory.
    ksim::IoResult SetVendor(const GUID& set, ULONG id, std::vector<uint8_t> data)
    {
        return filter_->Property(set, id, KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size()));
    }

    ksim::IoResult GetVendor(const GUID& set, ULONG id, std::vector<uint8_t>& data)
    {
        return GetVendor(*filter_, set, id, data);
    }

    // Takes the handle explicitly so that a second open filter can make the request. The buffer is
    // never resized: its size on entry is the room offered, and result.information tells how much
    // of it was filled.
    static ksim::IoResult GetVendor(ksim::FileHandle& filter, const GUID& set, ULONG id, std::vector<uint8_t>& data)
    {
        return filter.Property(set, id, KSPROPERTY_TYPE_GET, data.data(), ULONG(data.size()));
    }

    // Appends the low byte first: 0x114 becomes 14 01 00 00.
    static void PutU32(std::vector<uint8_t>& data, ULONG value)
    {
        for (int i = 0; i < 4; ++i) {
            data.push_back(uint8_t(value >> (8 * i)));
        }
    }

    // Raw write: address, count, bytes (the count may claim more than follows).
    ksim::IoResult RawWrite(ULONG address, const std::vector<uint8_t>& bytes, std::optional<ULONG> count = {})
    {
        std::vector<uint8_t> data;
        PutU32(data, address);
        // The count normally matches the bytes; an explicit one lets a test claim more data than
        // the buffer holds.
        PutU32(data, count.value_or(ULONG(bytes.size())));
        data.insert(data.end(), bytes.begin(), bytes.end());
        // A set shorter than 12 bytes is refused for its size alone, so short writes are padded.
        // Two bytes make 8 + 2 = 10, padded to 12, while the count still says 2.
        data.resize(std::max<size_t>(data.size(), 12));
        return SetVendor(KSPROPSETID_VendorI2C, 0, data);
    }

    ksim::IoResult RawRead(ULONG address, const std::vector<uint8_t>& registerBytes, ULONG readLength,
                           std::optional<ULONG> count = {})
    {
        std::vector<uint8_t> data;
        PutU32(data, address);
        PutU32(data, count.value_or(ULONG(registerBytes.size())));
        PutU32(data, readLength);
        data.insert(data.end(), registerBytes.begin(), registerBytes.end());
        // The header is 12 bytes here, as the read length follows the count. One register byte
        // makes 13, padded to 16, and the padding is not part of the count.
        data.resize(std::max<size_t>(data.size(), 16));
        return SetVendor(KSPROPSETID_VendorI2C, 1, data);
    }

    ksim::IoResult Control(uint8_t command, uint8_t argument)
    {
        // The bytes after the command and its argument stay zero, but they must be there: a
        // shorter buffer is refused.
        std::vector<uint8_t> data(VENDOR_CONTROL_SIZE);
        data[0] = command;
        data[1] = argument;
        return SetVendor(KSPROPSETID_VendorControl, 12, data);
    }

    std::vector<uint8_t> StatusBlock()
    {
        std::vector<uint8_t> block(VENDOR_STATUS_SIZE);
        // The checks below are EXPECT, because ASSERT cannot be used in a function that returns a
        // value. After a failed request the caller goes on with whatever is in the block, which
        // starts as zeros.
        ksim::IoResult result = GetVendor(KSPROPSETID_VendorStatus, 0, block);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, VENDOR_STATUS_SIZE);
        return block;
    }

    static uint32_t U32(const std::vector<uint8_t>& block, size_t offset)
    {
        uint32_t value = 0;
        // Copying avoids an unaligned access and takes the bytes in the machine's own order, low
        // byte first on x86.
        std::memcpy(&value, &block[offset], sizeof(value));
        return value;
    }

    static uint16_t U16(const std::vector<uint8_t>& block, size_t offset)
    {
        return uint16_t(block[offset] | block[offset + 1] << 8);
    }
};

TEST_F(VendorTest, RawWriteStaysWithinTheCommandBuffer)
{
    adapter_->ClearTraces();
    ASSERT_EQ(RawWrite(kDemodAddress, {0x03, 0x01, 0x60, 0x00}).status, STATUS_SUCCESS);
    // The message holds two bytes ahead of the data, the second being the device address; the
    // count from the request is not sent.
    EXPECT_EQ(adapter_->BridgeTrace(), std::vector<adapter::BridgeMessage>{Out({3, 0x14, 0x03, 0x01, 0x60, 0x00})});
    EXPECT_TRUE(adapter_->GateOpen());

    adapter_->ClearTraces();
    // With the two leading bytes, 70 data bytes make a 72-byte message.
    EXPECT_EQ(RawWrite(kDemodAddress, std::vector<uint8_t>(70, 0)).status, STATUS_SUCCESS);  // the most that fits
    EXPECT_EQ(RawWrite(kDemodAddress, std::vector<uint8_t>(71, 0)).status, STATUS_UNSUCCESSFUL);
    // Four bytes fill the 12-byte minimum exactly, so no padding can stand in for the fifth: 8 + 5
    // = 13 is past the end.
    EXPECT_EQ(RawWrite(kDemodAddress, {1, 2, 3, 4}, 5).status, STATUS_UNSUCCESSFUL);  // data shorter than claimed
    // Cut to eight bits this would be 0x14, the address byte in the message above, so the whole
    // value has to be checked.
    EXPECT_EQ(RawWrite(0x114, {1, 2}).status, STATUS_UNSUCCESSFUL);                    // not an I2C address
    // Only the 70-byte write was sent; the three refusals came before any bridge traffic.
    EXPECT_EQ(adapter_->BridgeTrace().size(), 1u);

    std::vector<uint8_t> tooShort(11);
    EXPECT_EQ(SetVendor(KSPROPSETID_VendorI2C, 0, tooShort).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VendorTest, RawReadKeepsItsDataForTheReadDataPropertyAndSignalsTheEvent)
{
    KEVENT event;
    // A notification event stays signalled until it is cleared, so its state can be read after the
    // request has returned, and it must be cleared before the refusals further down.
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KSEVENTDATA eventData;
    ASSERT_EQ(filter_->EnableEvent(KSEVENTSETID_VendorI2CRead, 0, eventData, &event).status, STATUS_SUCCESS);

    ASSERT_EQ(RawRead(0xA0, {0x00}, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(Context()->i2cReadLength, 4u);

    // The fill shows that the three zeros after the data are written by the request and were not
    // there before.
    std::vector<uint8_t> data(64, 0xCC);
    ksim::IoResult result = GetVendor(KSPROPSETID_VendorI2CData, 9, data);
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    // 4 bytes of length, 4 of data and 3 zeros.
    EXPECT_EQ(result.information, 11u);
    const adapter::EepromImage eeprom = adapter_->EepromBytes();
    EXPECT_EQ(U32(data, 0), 4u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 4, data.begin() + 8),
              std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.begin() + 11), std::vector<uint8_t>(3, 0));

    // Below 8 bytes the size itself is refused, with a different status from a buffer that is
    // merely too small for the data held.
    std::vector<uint8_t> small(7);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorI2CData, 9, small).status, STATUS_BUFFER_TOO_SMALL);

    // Refused before anything is sent; a failed read keeps the last data.
    KeClearEvent(&event);
    adapter_->ClearTraces();
    EXPECT_EQ(RawRead(0xA0, {0x00}, 513).status, STATUS_UNSUCCESSFUL);
    // A read takes fewer register bytes than the 70 data bytes a write may have.
    EXPECT_EQ(RawRead(0xA0, std::vector<uint8_t>(69, 0), 2).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(RawRead(0xA0, {0x00}, 2, 5).status, STATUS_UNSUCCESSFUL);  // 16 bytes of data, 17 claimed
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
    // This one passes the argument checks and fails on the bus, so it comes after the check for an
    // empty trace. The old length must survive and the event stay clear.
    EXPECT_EQ(RawRead(0x50, {0x00}, 2).status, STATUS_UNSUCCESSFUL);  // nothing answers there
    EXPECT_EQ(Context()->i2cReadLength, 4u);
    EXPECT_EQ(KeReadStateEvent(&event), 0);

    // 512 is the longest read taken; 513 was refused above.
    EXPECT_EQ(RawRead(kDemodAddress, {0x80, 0x00}, 512).status, STATUS_SUCCESS);
    EXPECT_EQ(Context()->i2cReadLength, 512u);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorI2CData, 9, data).status, STATUS_UNSUCCESSFUL);  // 64 < 4 + 512
    data.resize(4 + 512);
    result = GetVendor(KSPROPSETID_VendorI2CData, 9, data);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // The three trailing zeros are dropped when there is no room: 516 bytes come back, not 512 + 7
    // = 519.
    EXPECT_EQ(result.information, 4u + 512);
}

// A standard user's program that opens the filter reaches no raw I2C: the EEPROM stays as it was.
// The administrator's tool, with the load-driver privilege enabled, does.
TEST_F(VendorTest, RawBusAccessNeedsTheLoadDriverPrivilege)
{
    // Leaves data behind, so that the later refusal of the read data cannot be due to there being
    // none, and a length of 4 that a refused 8-byte read must not change.
    ASSERT_EQ(RawRead(0xA0, {0x00}, 4).status, STATUS_SUCCESS);
    const adapter::EepromImage before = adapter_->EepromBytes();
    // The first handle stays open while filter_ becomes the standard user's, so the same helpers
    // now act for that user.
    std::unique_ptr<ksim::FileHandle> admin = std::move(filter_);
    ASSERT_EQ(node_->OpenFilter(filter_, nullptr, ksim::Caller::StandardUser()), STATUS_SUCCESS);

    adapter_->ClearTraces();
    EXPECT_EQ(RawWrite(0xA0, {0x00, 0x5A}).status, STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(RawRead(0xA0, {0x00}, 8).status, STATUS_PRIVILEGE_NOT_HELD);
    std::vector<uint8_t> data(64);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorI2CData, 9, data).status, STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
    EXPECT_EQ(adapter_->EepromBytes(), before);
    EXPECT_EQ(Context()->i2cReadLength, 4u);
    EXPECT_EQ(StatusBlock()[0], 1);  // the status block is for everyone

    filter_ = std::move(admin);
    // The first byte is the EEPROM offset, the second the value. This is the very request refused
    // above; only the handle differs.
    EXPECT_EQ(RawWrite(0xA0, {0x00, 0x5A}).status, STATUS_SUCCESS);
    EXPECT_EQ(adapter_->EepromBytes()[0], 0x5A);
}

// The read data needs room for 4 + length bytes exactly; it returns length + 7 bytes when they fit.
TEST_F(VendorTest, ReadDataNeedsRoomForTheLengthAndTheBytes)
{
    ASSERT_EQ(RawRead(0xA0, {0x00}, 5).status, STATUS_SUCCESS);
    // With 5 bytes held, 4 + 5 = 9 is the least room that works and 5 + 7 = 12 the most returned.
    // In between, the answer is cut to the buffer.
    const std::pair<size_t, ksim::IoResult> cases[] = {
        {8, {STATUS_UNSUCCESSFUL, 0}}, {9, {STATUS_SUCCESS, 9}}, {11, {STATUS_SUCCESS, 11}},
        {12, {STATUS_SUCCESS, 12}},    {13, {STATUS_SUCCESS, 12}},
    };
    for (const auto& [size, expected] : cases) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        const ksim::IoResult result = GetVendor(KSPROPSETID_VendorI2CData, 9, data);
        EXPECT_EQ(result.status, expected.status);
        if (NT_SUCCESS(expected.status)) {
            EXPECT_EQ(result.information, expected.information);
        }
    }
}

// Two tools, each with its own filter: one fetches the read data on another processor at the moment
// the other's raw read has its answer and lets the bridge go (4 EEPROM bytes were the last read, 8
// register bytes have arrived). It gets one read whole, the earlier one; afterwards the new one.
TEST_F(VendorTest, ReadDataIsTheLengthAndBytesOfOneRead)
{
    const adapter::EepromImage eeprom = adapter_->EepromBytes();
    ASSERT_EQ(RawRead(0xA0, {0x00}, 4).status, STATUS_SUCCESS);
    std::unique_ptr<ksim::FileHandle> second;
    ASSERT_EQ(Open(second), STATUS_SUCCESS);
    std::vector<uint8_t> during(64);
    // Stays empty if the callback never gets to its request, and then the comparison with
    // STATUS_SUCCESS below fails.
    std::optional<NTSTATUS> duringStatus;
    kernel_.AtSchedulePoint(ksim::SchedulePoint::MutexReleased, [&](void* mutex) {
        // Other mutexes may be released on the way; only the release of the command mutex is the
        // moment wanted.
        if (mutex != &Context()->commandMutex) {
            return false;
        }
        std::thread other([&] { duringStatus = GetVendor(*second, KSPROPSETID_VendorI2CData, 9, during).status; });
        // Joining here completes the second tool's request while the first is still held at the
        // release of the mutex.
        other.join();
        return true;
    });
    // The first byte carries 0x80 on top of the register's high byte: 0x0401 becomes 84 01.
    ASSERT_EQ(RawRead(kDemodAddress, {0x84, 0x01}, 8).status, STATUS_SUCCESS);  // registers 0x0401...
    ASSERT_EQ(duringStatus, STATUS_SUCCESS);
    // A mixed answer would show a length of 8 with EEPROM bytes, or 4 with register bytes.
    EXPECT_EQ(U32(during, 0), 4u);
    EXPECT_EQ(std::vector<uint8_t>(during.begin() + 4, during.begin() + 8),
              std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 4));

    std::vector<uint8_t> after(64);
    ASSERT_EQ(GetVendor(*second, KSPROPSETID_VendorI2CData, 9, after).status, STATUS_SUCCESS);
    EXPECT_EQ(U32(after, 0), 8u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 4, after.begin() + 8),
              (std::vector<uint8_t>{0x01, 0xB3, 0x30, 0x01}));  // vendor and device words
}

TEST_F(VendorTest, ControlSwitchesTheBridgeStreamAndPower)
{
    struct Case {
        uint8_t command;
        uint8_t argument;
        NTSTATUS status;
        std::vector<uint8_t> sent;
    };
    // Commands 1 and 2 send just their own number, and 0x55 shows that command 1 ignores its
    // argument. Command 0 accepts 0 or 1 and sends a third byte only for 1.
    const Case cases[] = {
        {1, 0x55, STATUS_SUCCESS, {7, 1}}, {2, 0, STATUS_SUCCESS, {7, 2}},   {0, 0, STATUS_SUCCESS, {7, 0}},
        {0, 1, STATUS_SUCCESS, {7, 0, 1}}, {0, 2, STATUS_NOT_SUPPORTED, {}}, {3, 0, STATUS_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command) * 256 + c.argument);
        adapter_->ClearTraces();
        EXPECT_EQ(Control(c.command, c.argument).status, c.status);
        std::vector<adapter::BridgeMessage> expected;
        // No bytes means no message at all, which differs from one empty message in the trace.
        if (!c.sent.empty()) {
            expected.push_back(Out(c.sent));
        }
        EXPECT_EQ(adapter_->BridgeTrace(), expected);
    }
    // Filled with 1, a command that is otherwise accepted, so only the missing byte can cause the
    // refusal.
    std::vector<uint8_t> tooShort(VENDOR_CONTROL_SIZE - 1, 1);
    EXPECT_EQ(SetVendor(KSPROPSETID_VendorControl, 12, tooShort).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VendorTest, StatusBlockReportsLockLevelsAndTheDetectedParameters)
{
    // Set before tuning; the 7 comes back as the byte at 0x48.
    ASSERT_EQ(SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, 7, kTunerNode),
              STATUS_SUCCESS);
    ASSERT_EQ(Tune(690000), STATUS_SUCCESS);
    const std::vector<uint8_t> block = StatusBlock();
    EXPECT_EQ(block[0x00], 1);
    EXPECT_EQ(U16(block, 0x02), 1);  // flags 13, 4, 7, 6 of register 509
    EXPECT_EQ(U16(block, 0x04), 1);
    EXPECT_EQ(U16(block, 0x06), 1);
    EXPECT_EQ(U16(block, 0x08), 1);
    EXPECT_EQ(U32(block, 0x0C), 0u);
    EXPECT_EQ(U32(block, 0x10), 0x10000u);
    // The level is signed, -56 here, so the raw 32 bits are converted before comparing.
    EXPECT_EQ(int32_t(U32(block, 0x14)), 20 - 76);
    EXPECT_EQ(U32(block, 0x18), 1u);  // registers 388/389 read 0
    EXPECT_EQ(U32(block, 0x30), 2048u);
    EXPECT_EQ(U32(block, 0x38), 50u);
    EXPECT_EQ(U32(block, 0x44), 690000u);
    // Comparing up to the end also fixes the block's size: 0x48 + 12 = 0x54 bytes.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 0x48, block.end()),
              (std::vector<uint8_t>{7, 0, 2, 2, 0, 0xFF, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(U16(block, 0x40), 0);
    EXPECT_EQ(U16(StatusBlock(), 0x40), 0);  // register 506 unchanged

    std::vector<uint8_t> tooShort(VENDOR_STATUS_SIZE - 1);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorStatus, 0, tooShort).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VendorTest, StatusBlockCountsRegister506AcrossRequests)
{
    // Each expected value depends on the step before, so the order matters. A rise gives the
    // difference, 10 - 3 = 7; the fall from 5 to 3 gives 0xFFFD, which is 0xFFFF - 5 + 3.
    const std::pair<uint16_t, uint16_t> steps[] = {{5, 5}, {5, 0}, {3, 0xFFFD}, {10, 7}};
    for (const auto& [reg506, delta] : steps) {
        // Register 506 is 0x01FA; both the register number and its value go high byte first.
        ASSERT_EQ(RawWrite(kDemodAddress, {0x01, 0xFA, uint8_t(reg506 >> 8), uint8_t(reg506)}).status,
                  STATUS_SUCCESS);
        EXPECT_EQ(U16(StatusBlock(), 0x40), delta) << reg506;
    }
}

// Parameters not yet read back are read before the block is filled.
TEST_F(VendorTest, StatusBlockReadsTheParametersBackWhenTheyAreUnknown)
{
    ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
    // A reference into the driver's own context, so the values set to -1 here are those the next
    // status request finds unknown.
    TuneRequest& request = Context()->tuneRequest;
    request.fftMode = request.guard = request.constellation = request.alpha = -1;
    // The re-programming after the tune left bit 8 of register 5 clear: only FFT mode and guard.
    std::vector<uint8_t> block = StatusBlock();
    EXPECT_EQ(U32(block, 0x30), 8192u);
    EXPECT_EQ(block[0x49], 1);     // 8K
    EXPECT_EQ(block[0x4A], 0);     // guard 1/32
    EXPECT_EQ(block[0x4B], 0xFF);  // constellation still unknown
    EXPECT_EQ(request.alpha, -1);

    // Writes 0x0100 to register 5, setting bit 8, so the next status request can also fill in the
    // constellation, alpha and code rate.
    ASSERT_EQ(RawWrite(kDemodAddress, {0x00, 0x05, 0x01, 0x00}).status, STATUS_SUCCESS);
    block = StatusBlock();
    EXPECT_EQ(block[0x4B], 2);  // 64-QAM
    EXPECT_EQ(request.alpha, 0);
    EXPECT_EQ(request.hpCodeRate, 1);
}

TEST_F(VendorTest, AGoneDeviceRefusesEveryVendorRequest)
{
    // Data is held before the removal, so the refused read-data request below does not fail for
    // want of any.
    ASSERT_EQ(RawRead(0xA0, {0x00}, 4).status, STATUS_SUCCESS);
    node_->SurpriseRemove();
    // Cleared after the removal, so only traffic from the requests below would count.
    adapter_->ClearTraces();
    EXPECT_EQ(RawWrite(kDemodAddress, {0x03, 0x01, 0x60, 0x00}).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(RawRead(0xA0, {0x00}, 4).status, STATUS_UNSUCCESSFUL);
    std::vector<uint8_t> data(64);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorI2CData, 9, data).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Control(1, 0).status, STATUS_UNSUCCESSFUL);
    std::vector<uint8_t> block(VENDOR_STATUS_SIZE);
    EXPECT_EQ(GetVendor(KSPROPSETID_VendorStatus, 0, block).status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
}

}  // namespace
}  // namespace bdatest
