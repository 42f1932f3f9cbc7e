// The multiplexes the simulated antenna receives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/dvbt_adapter.h"

namespace adapter {

class Antenna {
public:
    // How far from a channel's centre the demodulator still finds it.
    static constexpr uint32_t kCaptureRangeHz = 200'000;

    explicit Antenna(std::vector<AntennaChannel> channels) : channels_(std::move(channels)) {}

    std::optional<AntennaChannel> ChannelAt(uint32_t frequencyHz) const;

private:
    std::vector<AntennaChannel> channels_;
};

}  // namespace adapter
