#include "tone_audio.h"

#include "bit_writer.h"

namespace adapter {

namespace {

constexpr int kBitrateIndex = 8;  // 128 kbit/s
constexpr std::size_t kFrameBytes = 144 * 128'000 / kAudioSampleRate;
// Bits of each subband's allocation in the allocation table of 27 subbands (48 kHz, 56 kbit/s
// and more per channel).
constexpr int kAllocationBits[27] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3,
                                     3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2};
constexpr int kFifteenLevels = 3;  // the allocation of the lowest subbands that quantises to 15 levels
constexpr int kScaleFactor = 9;    // 2^(1 - 9/3) = 0.25 of full scale
// A cosine of a third of the subband rate: 0.8, -0.4, -0.4, quantised to 15 levels ((code - 7) * 2/15).
constexpr uint32_t kToneCodes[3] = {13, 4, 4};

}  // namespace

std::vector<uint8_t> ToneAudioFrame(int subband) {
    BitWriter out;
    out.Put(0xFFF, 12);  // sync
    out.Put(1, 1);       // MPEG-1
    out.Put(0b10, 2);    // Layer II
    out.Put(1, 1);       // no CRC
    out.Put(kBitrateIndex, 4);
    out.Put(0b01, 2);    // 48 kHz
    out.Put(0, 2);       // no padding, no private bit
    out.Put(0b11, 2);    // single channel
    out.Put(0, 2);       // mode extension
    out.Put(0, 4);       // no copyright, a copy, no emphasis
    for (int band = 0; band < 27; ++band) out.Put(band == subband ? kFifteenLevels : 0, kAllocationBits[band]);
    out.Put(0b10, 2);    // one scale factor for the frame's three parts
    out.Put(kScaleFactor, 6);
    for (int granule = 0; granule < 12; ++granule) {
        for (uint32_t code : kToneCodes) out.Put(code, 4);
    }
    std::vector<uint8_t> frame = out.Take();
    frame.resize(kFrameBytes);  // no ancillary data
    return frame;
}

}  // namespace adapter
