// The programme's pictures: a test card (colour bars over a grey ramp) with a square that moves
// one macroblock a frame, coded as MPEG-2 Main Profile intra pictures, 720x576 at 25 frames/s.
// Every picture carries the sequence and GOP headers, so a player can start at any of them.
#pragma once

#include <cstdint>
#include <vector>

namespace adapter {

inline constexpr int kPictureWidth = 720;
inline constexpr int kPictureHeight = 576;
inline constexpr uint64_t kFrameTicks = 3600;  // 90 kHz ticks per frame (25 frames/s)

// The coded picture of frame `frame` (a whole access unit).
std::vector<uint8_t> EncodeTestPicture(uint64_t frame);

}  // namespace adapter
