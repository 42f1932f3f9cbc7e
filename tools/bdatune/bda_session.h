// What bdatune does with the open filter, as a BDA application would: tune through the tuner node,
// read the signal statistics, map and unmap PIDs, and record the transport stream of the output pin.
#pragma once

#include <ksim/kernel.h>
#include <bdamedia.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bdatune {

class BdaSession {
public:
    // `antenna`: what the antenna carries, for the reason of a failed lock ("474000 kHz (8 MHz), ...").
    BdaSession(ksim::Kernel& kernel, ksim::FileHandle& filter, std::ostream& out, std::string antenna = {})
        : kernel_(kernel), filter_(filter), out_(out), antenna_(std::move(antenna)) {}

    // Each prints what it did and returns whether it did what it was asked; a tune succeeds with a
    // lock only, a record with packets only.
    bool Tune(int32_t frequencyKHz, int32_t bandwidthMHz);  // bandwidth 0: keep the current one
    bool PrintStatistics();
    bool MapPids(const std::vector<uint32_t>& pids);
    bool UnmapPids(const std::vector<uint32_t>& pids);
    bool WriteI2c(uint8_t address, const std::vector<uint8_t>& bytes);  // raw write on the bridge's bus
    bool Record(const std::string& path, uint32_t seconds);

private:
    struct Signal {
        int32_t locked = 0;
        int32_t present = 0;
        int32_t strength = 0;  // percent
        int32_t quality = 0;   // percent; -100 without lock
        int32_t bandwidthMHz = 0;
        std::optional<uint32_t> bitErrors;
    };

    NTSTATUS SetNodeValue(const GUID& set, ULONG id, int32_t value, ULONG node);
    NTSTATUS GetNodeValue(const GUID& set, ULONG id, ULONG node, int32_t& value);
    bool ReadSignal(Signal& signal);
    std::string NoLockReason(const Signal& signal) const;
    std::string NoPacketsReason();

    ksim::Kernel& kernel_;
    ksim::FileHandle& filter_;
    std::ostream& out_;
    std::string antenna_;
};

inline constexpr ULONG kFrameSize = 210 * 188;  // the frame the output pin's framing asks for

// The transport format of the output pin with its packet and frame size.
KS_DATARANGE_BDA_TRANSPORT TransportFormat();

}  // namespace bdatune
