#include "antenna.h"

namespace adapter {

std::optional<AntennaChannel> Antenna::ChannelAt(uint32_t frequencyHz) const {
    for (const AntennaChannel& channel : channels_) {
        const int64_t distance = int64_t{channel.frequencyKHz} * 1000 - frequencyHz;
        if (distance <= kCaptureRangeHz && -distance <= kCaptureRangeHz) return channel;
    }
    return std::nullopt;
}

}  // namespace adapter
