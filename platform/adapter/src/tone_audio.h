// The programme's sound: a steady tone as MPEG-1 Layer II frames, mono, 48 kHz, 128 kbit/s. The
// tone lies in one of the three lowest subbands (500, 1000 or 2000 Hz), so each programme can
// sound its own; every frame of a tone is the same.
#pragma once

#include <cstdint>
#include <vector>

namespace adapter {

inline constexpr uint32_t kAudioSampleRate = 48000;
inline constexpr uint64_t kAudioFrameTicks = 2160;  // 90 kHz ticks per frame of 1152 samples

// One frame of the tone in subband 0, 1 or 2.
std::vector<uint8_t> ToneAudioFrame(int subband);

}  // namespace adapter
