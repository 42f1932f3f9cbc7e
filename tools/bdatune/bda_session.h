// What bdatune does with the open filter, as a BDA application would: tune through the tuner node,
// read the signal statistics, map and unmap PIDs, and record the transport stream of the output pin.
#pragma once

#include <ksim/kernel.h>
#include <bdamedia.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bdatune {

class BdaSession {
public:
    BdaSession(ksim::Kernel& kernel, ksim::FileHandle& filter, std::ostream& out)
        : kernel_(kernel), filter_(filter), out_(out) {}

    // Each returns the status of the request that failed, else STATUS_SUCCESS.
    NTSTATUS Tune(int32_t frequencyKHz, int32_t bandwidthMHz);  // bandwidth 0: keep the current one
    NTSTATUS PrintStatistics();
    NTSTATUS MapPids(const std::vector<uint32_t>& pids);
    NTSTATUS UnmapPids(const std::vector<uint32_t>& pids);
    NTSTATUS WriteI2c(uint8_t address, const std::vector<uint8_t>& bytes);  // raw write on the bridge's bus
    NTSTATUS Record(const std::string& path, uint32_t seconds);

private:
    NTSTATUS SetNodeValue(const GUID& set, ULONG id, int32_t value, ULONG node);
    NTSTATUS GetNodeValue(const GUID& set, ULONG id, ULONG node, int32_t& value);

    ksim::Kernel& kernel_;
    ksim::FileHandle& filter_;
    std::ostream& out_;
};

inline constexpr ULONG kFrameSize = 210 * 188;  // the frame the output pin's framing asks for

// The transport format of the output pin with its packet and frame size.
KS_DATARANGE_BDA_TRANSPORT TransportFormat();

}  // namespace bdatune
