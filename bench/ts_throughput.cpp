// The transport stream through the simulated adapter's PID filter, the USB bus and the driver into
// the output pin's frames, on one core. The multiplex runs at 400 Mbit/s of the kernel's clock; the
// filter keeps the programme's PMT, video and audio and the null packets that fill the multiplex, so
// all but the PAT and SDT (a few packets a second) go through. The figure is the multiplex carried
// per second of wall time, set against what a USB 2.0 bulk pipe carries at most.
#include "BenchReport.h"

#include <adapter/dvbt_adapter.h>
#include <bda_session.h>
#include <ksim/kernel.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>

namespace {

constexpr uint64_t kMuxBitrate = 400'000'000;
constexpr int kVirtualSeconds = 4;
constexpr double kUsb2BulkCeiling = 13.0 * 512 * 8000;  // bytes per second: 13 packets per microframe
constexpr double kGoalBytesPerSecond = 1.5e9;
constexpr double kGoalRatio = 30;
constexpr size_t kQueuedFrames = 25;

// A started adapter on its own kernel, tuned, with the programme's PIDs mapped and the pin running.
class Session {
public:
    Session()
        : adapter_(Options()),
          node_(kernel_.PlugUsbDevice(adapter_, kernel_.LoadDriver(NTRBDA2_MODULE, "ntrbda2")))
    {
        if (!NT_SUCCESS(node_.Start()) || !NT_SUCCESS(node_.OpenFilter(filter_))) return;
        std::ostringstream log;
        bdatune::BdaSession session(kernel_, *filter_, log);
        ready_ = session.Tune(474000, 8) && session.MapPids({0x0100, 0x0101, 0x0102, 0x1FFF}) &&
                 NT_SUCCESS(filter_->CreatePin(1, bdatune::TransportFormat().DataRange, pin_)) &&
                 NT_SUCCESS(pin_->SetState(KSSTATE_RUN));
    }
    ~Session()
    {
        reads_.clear();
        if (pin_) pin_->SetState(KSSTATE_STOP);
    }

    // Streams `seconds` of the kernel's clock with frames for 20 ms queued at the pin; the bytes
    // the frames received.
    uint64_t Stream(int seconds)
    {
        uint64_t delivered = 0;
        const LONGLONG end = kernel_.Now() + LONGLONG(seconds) * 10'000'000;
        while (ready_ && kernel_.Now() < end) {
            while (reads_.size() < kQueuedFrames) {
                std::unique_ptr<ksim::StreamRead> read;
                if (pin_->ReadStream(bdatune::kFrameSize, read) != STATUS_PENDING) return delivered;
                reads_.push_back(std::move(read));
            }
            kernel_.AdvanceTime(std::chrono::milliseconds(10));
            while (!reads_.empty() && reads_.front()->Done()) {
                delivered += reads_.front()->Data().size();
                reads_.pop_front();
            }
        }
        return delivered;
    }

    size_t Lost() const { return adapter_.StreamPacketsLost(); }

private:
    adapter::AdapterOptions Options()
    {
        adapter::AdapterOptions options;
        options.clock = [this] { return std::chrono::nanoseconds(kernel_.Now() * 100); };
        options.antenna = {{474000, 8, 1}};
        options.antenna[0].bitrate = kMuxBitrate;
        return options;
    }

    // The adapter outlives the kernel, which holds it on its bus.
    adapter::DvbtAdapter adapter_;
    ksim::Kernel kernel_;
    ksim::DeviceNode& node_;
    bool ready_ = false;
    std::unique_ptr<ksim::FileHandle> filter_;
    std::unique_ptr<ksim::FileHandle> pin_;
    std::deque<std::unique_ptr<ksim::StreamRead>> reads_;
};

}  // namespace

int main()
{
    Session session;
    session.Stream(1);  // the stream settles
    uint64_t delivered = 0;
    bool complete = true;
    const double seconds = bench::best_seconds(3, [&] {
        delivered = session.Stream(kVirtualSeconds);
        complete = complete && delivered > uint64_t(double(kVirtualSeconds) * kMuxBitrate / 8 * 0.95);
    });
    complete = complete && session.Lost() == 0;
    const double throughput = double(kVirtualSeconds) * kMuxBitrate / 8 / seconds;
    const double ratio = throughput / kUsb2BulkCeiling;
    char value[160];
    std::snprintf(value, sizeof value, "ours %.2f GB/s | USB 2.0 bulk ceiling %.3f GB/s | ratio %.1fx%s",
                  throughput / 1e9, kUsb2BulkCeiling / 1e9, ratio, complete ? "" : " (packets lost)");
    const bool met = complete && throughput >= kGoalBytesPerSecond && ratio >= kGoalRatio;
    return bench::figure("TS through driver, bus and PID filter (4 PIDs), one core", value,
                         ">= 1.5 GB/s and >= 30x", met)
               ? 0
               : 1;
}
