// Streaming: RUN keeps sixteen reads in flight and fills the output pin's frames with the transport
// stream; STOP cancels every read and leaves nothing allocated.
#include "filter_fixture.h"
#include "../support/ts_check.h"

#include <chrono>
#include <deque>
#include <functional>

namespace bdatest {
namespace {

class StreamingTest : public FilterTest {
protected:
    void OpenAndTune(bool highSpeed = true)
    {
        adapter::AdapterOptions options;
        options.highSpeed = highSpeed;
        OpenAdapter(std::move(options));
        ASSERT_EQ(Tune(474000), STATUS_SUCCESS);
        KS_DATARANGE_BDA_TRANSPORT format = {};
        format.DataRange.FormatSize = sizeof(format);
        format.DataRange.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
        format.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
        format.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
        ASSERT_EQ(filter_->CreatePin(1, format.DataRange, pin_), STATUS_SUCCESS);
    }

    size_t PendingReads()
    {
        size_t count = 0;
        for (PLIST_ENTRY entry = Context()->pendingReads.Flink; entry != &Context()->pendingReads;
             entry = entry->Flink) {
            ++count;
        }
        return count;
    }

    size_t BusySlots()
    {
        size_t busy = 0;
        for (int i = 0; i < STREAM_FRAME_COUNT; ++i) {
            busy += Context()->urbBusy[i] + Context()->bufferBusy[i];
        }
        return busy;
    }

    // Reads `frames` frames of `frameSize` bytes, keeping `queued` reads waiting at the pin.
    std::vector<uint8_t> ReadFrames(size_t frames, ULONG frameSize, size_t queued = 4)
    {
        std::vector<uint8_t> data;
        std::vector<std::unique_ptr<ksim::StreamRead>> reads;
        size_t submitted = 0;
        for (int step = 0; step < 2000 && data.size() < frames * frameSize; ++step) {
            while (reads.size() < queued && submitted < frames) {
                std::unique_ptr<ksim::StreamRead> read;
                EXPECT_EQ(pin_->ReadStream(frameSize, read), STATUS_PENDING);
                reads.push_back(std::move(read));
                ++submitted;
            }
            kernel_.AdvanceTime(std::chrono::milliseconds(5));
            while (!reads.empty() && reads.front()->Done()) {
                EXPECT_EQ(reads.front()->Status(), STATUS_SUCCESS);
                const std::vector<uint8_t> frame = reads.front()->Data();
                EXPECT_EQ(frame.size(), frameSize);
                data.insert(data.end(), frame.begin(), frame.end());
                reads.erase(reads.begin());
            }
        }
        return data;
    }

    NTSTATUS MapOrUnmap(ULONG id, std::vector<ULONG> pids)
    {
        std::vector<ULONG> data = {ULONG(pids.size())};
        if (id == KSPROPERTY_BDA_PIDFILTER_MAP_PIDS) {
            data.insert(data.begin(), MEDIA_TRANSPORT_PACKET);
        }
        data.insert(data.end(), pids.begin(), pids.end());
        return filter_
            ->Property(KSPROPSETID_BdaPIDFilter, id, KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size() * 4),
                       kPidFilterNode)
            .status;
    }

    // Streams `seconds` of kernel time with frames queued at the pin; `each` runs at every whole
    // second with the second's number.
    std::vector<uint8_t> Record(int seconds, const std::function<void(int)>& each)
    {
        std::vector<uint8_t> data;
        std::deque<std::unique_ptr<ksim::StreamRead>> reads;
        const LONGLONG start = kernel_.Now();
        for (int second = 0; second < seconds; ++second) {
            each(second);
            while (kernel_.Now() < start + LONGLONG(second + 1) * 10'000'000) {
                while (reads.size() < 8) {
                    std::unique_ptr<ksim::StreamRead> read;
                    EXPECT_EQ(pin_->ReadStream(STREAM_FRAME_SIZE, read), STATUS_PENDING);
                    reads.push_back(std::move(read));
                }
                kernel_.AdvanceTime(std::chrono::milliseconds(10));
                while (!reads.empty() && reads.front()->Done()) {
                    const std::vector<uint8_t> frame = reads.front()->Data();
                    data.insert(data.end(), frame.begin(), frame.end());
                    reads.pop_front();
                }
            }
        }
        return data;
    }

    std::unique_ptr<ksim::FileHandle> pin_;
};

TEST_F(StreamingTest, RunDeliversTheTransportStreamAndStopCancelsEverything)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    const size_t allocationsBefore = DriverAllocations();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(PendingReads(), 16u);
    EXPECT_EQ(BusySlots(), 32u);
    EXPECT_TRUE(adapter_->BridgeStreaming());

    const std::vector<uint8_t> data = ReadFrames(6, STREAM_FRAME_SIZE);
    ASSERT_EQ(data.size(), 6u * STREAM_FRAME_SIZE);
    const TsReport report = CheckTransportStream(data);
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.continuityErrors, 0u);
    EXPECT_EQ(report.programmes.at(1), 0x0100);
    EXPECT_EQ(report.elementaryPids, (std::set<uint16_t>{0x0101, 0x0102}));
    EXPECT_EQ(PendingReads(), 16u);  // every completion submitted the next read

    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(PendingReads(), 0u);
    EXPECT_EQ(BusySlots(), 0u);
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
    EXPECT_EQ(DriverAllocations(), allocationsBefore);
    EXPECT_FALSE(adapter_->BridgeStreaming());
    EXPECT_FALSE(adapter_->DemodPoweredUp());
    kernel_.AdvanceTime(std::chrono::milliseconds(50));
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
}

// Full speed: reads of 3948 bytes, ten to a frame. Small frames: a read continues in the next frame.
TEST_F(StreamingTest, FramesFillFromReadsOfAnySize)
{
    OpenAndTune(false);
    EXPECT_EQ(Context()->usb->streamReadLength, (ULONG)STREAM_READ_LENGTH_FULL_SPEED);
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<uint8_t> full = ReadFrames(2, STREAM_FRAME_SIZE);
    ASSERT_EQ(full.size(), 2u * STREAM_FRAME_SIZE);
    EXPECT_TRUE(CheckTransportStream(full).Valid());

    const std::vector<uint8_t> small = ReadFrames(40, 188 * 5, 40);
    ASSERT_EQ(small.size(), 40u * 188 * 5);
    const TsReport report = CheckTransportStream(small);
    EXPECT_EQ(report.syncErrors, 0u);
    EXPECT_EQ(report.continuityErrors, 0u);
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(BusySlots(), 0u);
}

TEST_F(StreamingTest, SeventeenthSubmissionFindsNoFreeSlot)
{
    OpenAndTune();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(StreamSubmitRead(node_->KsDevice(), Context()->usb->streamPipe), STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(BusySlots(), 0u);
}

TEST_F(StreamingTest, AfterSurpriseRemovalStopOnlyCancels)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    node_->SurpriseRemove();
    adapter_->ClearTraces();
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_TRUE(adapter_->BridgeTrace().empty());
    EXPECT_EQ(PendingReads(), 0u);
    EXPECT_EQ(BusySlots(), 0u);
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
    pin_.reset();
    filter_.reset();
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(DriverAllocations(), 0u);
}

// With the PID filter set through the node, only the mapped PIDs reach the pin.
TEST_F(StreamingTest, MappedPidsAreAllThatStreams)
{
    OpenAndTune();
    struct {
        BDA_PID_MAP map;
        ULONG more[1];
    } request = {{MEDIA_TRANSPORT_PACKET, 2, {0x0000}}, {0x0102}};
    ASSERT_EQ(filter_->Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, KSPROPERTY_TYPE_SET,
                                &request, sizeof(request), kPidFilterNode)
                  .status,
              STATUS_SUCCESS);
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const TsReport report = CheckTransportStream(ReadFrames(2, STREAM_FRAME_SIZE));
    EXPECT_EQ(report.continuityErrors, 0u);
    std::set<uint16_t> pids;
    for (const auto& [pid, count] : report.packetsPerPid) {
        pids.insert(pid);
    }
    EXPECT_EQ(pids, (std::set<uint16_t>{0x0000, 0x0102}));
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// A map while the pin runs filters at once: the stream goes on with the mapped PIDs only.
TEST_F(StreamingTest, MappingWhileRunningFiltersAtOnce)
{
    OpenAndTune();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(ReadFrames(1, STREAM_FRAME_SIZE).size(), size_t(STREAM_FRAME_SIZE));
    ASSERT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, {0x0000, 0x0100, 0x0102}), STATUS_SUCCESS);
    kernel_.AdvanceTime(std::chrono::milliseconds(100));  // what the FIFO held before the map
    (void)ReadFrames(8, STREAM_FRAME_SIZE);
    const std::vector<uint8_t> data = ReadFrames(2, STREAM_FRAME_SIZE);
    ASSERT_EQ(data.size(), 2u * STREAM_FRAME_SIZE);
    std::set<uint16_t> pids;
    for (const auto& [pid, count] : CheckTransportStream(data).packetsPerPid) {
        pids.insert(pid);
    }
    EXPECT_EQ(pids, (std::set<uint16_t>{0x0000, 0x0100, 0x0102}));
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// Twenty seconds of streaming while PIDs come and go below and above the ones that stay: not one
// packet of those is lost (their continuity counters run on), and the ones mapped later arrive.
TEST_F(StreamingTest, RemappingWhileRunningLosesNoPacket)
{
    OpenAndTune();
    ASSERT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, {0x1FF0, 0x0000, 0x0100, 0x0102}), STATUS_SUCCESS);
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<uint8_t> data = Record(20, [this](int second) {
        switch (second % 4) {
        case 1:  // the PIDs that stay move one register down
            EXPECT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, {0x1FF0}), STATUS_SUCCESS);
            break;
        case 2:  // ... and up again: the video takes the first slot
            EXPECT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, {0x0101}), STATUS_SUCCESS);
            break;
        case 3:
            EXPECT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, {0x0101}), STATUS_SUCCESS);
            EXPECT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, {0x1FF0}), STATUS_SUCCESS);
            break;
        default:
            break;
        }
    });
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    TsReport report = CheckTransportStream(data);
    EXPECT_EQ(report.syncErrors, 0u);
    for (uint16_t pid : {0x0000, 0x0100, 0x0102}) {
        EXPECT_EQ(report.continuityErrorsPerPid[pid], 0u) << pid;
    }
    EXPECT_EQ(adapter_->StreamPacketsLost(), 0u);
    EXPECT_GT(report.packetsPerPid[0x0102], 19u * 125);  // three packets for each audio frame (24 ms)
    EXPECT_GT(report.packetsPerPid[0x0101], 4u * 900);   // mapped for 5 s: 25 pictures a second, ~40 packets each
}

// Every stream read ends on a whole USB packet and holds whole transport packets, so the adapter
// never sends more than a read has room for and the stream keeps flowing at either speed.
TEST_F(StreamingTest, ReadsEndOnWholePacketsAtEitherSpeed)
{
    for (bool highSpeed : {true, false}) {
        SCOPED_TRACE(highSpeed);
        OpenAndTune(highSpeed);
        const UsbTransport* usb = Context()->usb;
        const ULONG packet = usb->interfaceInfo->Pipes[usb->streamPipe].MaximumPacketSize;
        EXPECT_EQ(usb->streamReadLength % packet, 0u);
        EXPECT_EQ(usb->streamReadLength % 188, 0u);
        EXPECT_LE(usb->streamReadLength, ULONG(STREAM_FRAME_SIZE));
        ASSERT_EQ(MapOrUnmap(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, {0x0000, 0x0100, 0x0102}), STATUS_SUCCESS);
        ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const std::vector<uint8_t> data = ReadFrames(3, STREAM_FRAME_SIZE);
        EXPECT_EQ(data.size(), 3u * STREAM_FRAME_SIZE);
        EXPECT_EQ(CheckTransportStream(data).continuityErrors, 0u);
        EXPECT_EQ(PendingReads(), 16u);  // no read failed
        ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        pin_.reset();
        filter_.reset();
        ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    }
}

// Full speed carries 9.7 Mbit/s of the 19.9 Mbit/s multiplex: the bridge's FIFO overflows and the
// adapter counts what it lost. High speed carries it all.
TEST_F(StreamingTest, FullSpeedLosesWhatTheLinkCannotCarry)
{
    for (bool highSpeed : {true, false}) {
        SCOPED_TRACE(highSpeed);
        OpenAndTune(highSpeed);
        ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const std::vector<uint8_t> data = Record(2, [](int) {});
        ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        if (highSpeed) {
            EXPECT_EQ(adapter_->StreamPacketsLost(), 0u);
            EXPECT_GT(data.size(), 2u * 19905882 / 8 * 9 / 10);
        } else {
            EXPECT_GT(adapter_->StreamPacketsLost(), 10000u);
            EXPECT_LE(data.size(), 2u * 1000 * 19 * 64);
        }
        pin_.reset();
        filter_.reset();
        ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    }
}

// A completion that saw RUN just before a STOP submits its next read only after the STOP has
// cancelled everything: that read must not start, or it would stay pending with nothing to stop it.
TEST_F(StreamingTest, NoReadStartsOnceStopHasBegun)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_NE(StreamSubmitRead(node_->KsDevice(), Context()->usb->streamPipe), STATUS_PENDING);
    EXPECT_EQ(PendingReads(), 0u);
    EXPECT_EQ(BusySlots(), 0u);
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
}

// A completion that saw RUN lets go of its lock, and right then STOP begins on another processor and
// cancels every read in flight: the read the completion goes on to submit must not start.
TEST_F(StreamingTest, ACompletionThatSawRunStartsNoReadOnceStopHasBegun)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    PKSDEVICE device = node_->KsDevice();
    bool stopped = false;
    kernel_.AtSchedulePoint(ksim::SchedulePoint::SpinLockReleased, [&](void* lock) {
        if (lock != &Context()->completionLock || Context()->pinState != KSSTATE_RUN) {
            return false;
        }
        StreamSetState(device, KSSTATE_STOP);
        StreamCancelReads(device);
        stopped = true;
        return true;
    });
    // Frame by frame until the first read completes with data; the stream has no more for another.
    for (int frame = 0; frame < 100 && !stopped; ++frame) {
        kernel_.AdvanceTime(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stopped);
    EXPECT_EQ(PendingReads(), 0u);
    EXPECT_EQ(BusySlots(), 0u);
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// The bus ends a read (here: the pipe stalls) after STOP has taken it off the list and before STOP
// cancels it. Completion and cancel each hold the read; the last to let go frees it, once, and the
// cancel never touches a freed IRP.
TEST_F(StreamingTest, AReadEndingWhileStopCancelsItIsFreedOnce)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    const size_t allocationsBefore = DriverAllocations();
    ASSERT_EQ(pin_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    StreamRead* racing = nullptr;
    kernel_.AtSchedulePoint(ksim::SchedulePoint::CancelIrp, [&](void* irp) {
        for (StreamRead& read : Context()->streamReads) {
            if (read.irp == irp) {
                racing = &read;
            }
        }
        if (racing == nullptr) {
            return false;
        }
        EXPECT_EQ(racing->holders, 2);  // the bus's read and the cancel
        adapter_->StallEndpoint(0x86);
        kernel_.AdvanceTime(std::chrono::milliseconds(1));  // the bus ends every read on the pipe
        EXPECT_EQ(racing->holders, 1);
        EXPECT_NE(racing->irp, nullptr);
        return true;
    });
    ASSERT_EQ(pin_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_NE(racing, nullptr);
    EXPECT_EQ(racing->holders, 0);
    EXPECT_EQ(racing->irp, nullptr);
    EXPECT_EQ(PendingReads(), 0u);
    EXPECT_EQ(BusySlots(), 0u);
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
    EXPECT_EQ(DriverAllocations(), allocationsBefore);
}

// A read still at the bus when the device goes is stopped before its buffers are freed.
TEST_F(StreamingTest, RemovalStopsAReadStillInFlight)
{
    OpenAndTune();
    const size_t irpsBefore = kernel_.LiveIrps();
    Context()->pinState = KSSTATE_RUN;  // as a read submitted from a completion in RUN
    ASSERT_EQ(StreamSubmitRead(node_->KsDevice(), Context()->usb->streamPipe), STATUS_PENDING);
    pin_.reset();
    filter_.reset();
    ASSERT_EQ(node_->Remove(), STATUS_SUCCESS);
    kernel_.AdvanceTime(std::chrono::milliseconds(20));
    EXPECT_EQ(kernel_.LiveIrps(), irpsBefore);
    EXPECT_EQ(DriverAllocations(), 0u);
}

}  // namespace
}  // namespace bdatest
