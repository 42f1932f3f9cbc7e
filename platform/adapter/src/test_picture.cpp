#include "test_picture.h"

#include "bit_writer.h"

namespace adapter {

namespace {

constexpr int kMacroblocksAcross = kPictureWidth / 16;
constexpr int kMacroblocksDown = kPictureHeight / 16;
constexpr int kSquareSize = 4;  // macroblocks
constexpr int kSquareTop = 9;   // macroblock row

struct Colour {
    uint8_t y, cb, cr;
};

// 75 % colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Colour kBars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                            {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr Colour kSquare = {235, 128, 128};

struct VlcCode {
    uint16_t bits;
    uint8_t length;
};

// dct_dc_size_luminance and dct_dc_size_chrominance for sizes 0 to 8.
constexpr VlcCode kLumaDcSize[] = {{0b100, 3},  {0b00, 2},    {0b01, 2},     {0b101, 3},      {0b110, 3},
                                   {0b1110, 4}, {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}};
constexpr VlcCode kChromaDcSize[] = {{0b00, 2},    {0b01, 2},     {0b10, 2},      {0b110, 3},      {0b1110, 4},
                                     {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}};

Colour ColourAt(int across, int down, uint64_t frame) {
    const int squareLeft = static_cast<int>(frame % (kMacroblocksAcross - kSquareSize + 1));
    if (down >= kSquareTop && down < kSquareTop + kSquareSize && across >= squareLeft &&
        across < squareLeft + kSquareSize) {
        return kSquare;
    }
    if (down < kMacroblocksDown * 2 / 3) return kBars[across * 8 / kMacroblocksAcross];
    if (down < kMacroblocksDown * 5 / 6) {
        return {static_cast<uint8_t>(16 + across * 219 / (kMacroblocksAcross - 1)), 128, 128};
    }
    return kBars[7];
}

// An intra block with its DC coefficient only: the size, the differential, end of block.
void PutDcBlock(BitWriter& out, const VlcCode (&sizes)[9], int value, int& predictor) {
    const int difference = value - predictor;
    predictor = value;
    int size = 0;
    while ((1 << size) <= (difference < 0 ? -difference : difference)) ++size;
    out.Put(sizes[size].bits, sizes[size].length);
    if (size > 0) out.Put(static_cast<uint32_t>(difference < 0 ? difference + (1 << size) - 1 : difference), size);
    out.Put(0b10, 2);  // end of block
}

void PutHeaders(BitWriter& out, uint64_t frame) {
    out.StartCode(0xB3);  // sequence header
    out.Put(kPictureWidth, 12);
    out.Put(kPictureHeight, 12);
    out.Put(2, 4);        // 4:3
    out.Put(3, 4);        // 25 frames/s
    out.Put(37500, 18);   // 15 Mbit/s, in 400 bit/s
    out.Put(1, 1);        // marker
    out.Put(112, 10);     // VBV buffer, in 16 kbit
    out.Put(0, 3);        // not constrained, default quantiser matrices
    out.StartCode(0xB5);  // sequence extension
    out.Put(1, 4);
    out.Put(0x48, 8);     // Main Profile at Main Level
    out.Put(1, 1);        // progressive sequence
    out.Put(1, 2);        // 4:2:0
    out.Put(0, 4);        // size extensions
    out.Put(0, 12);       // bit rate extension
    out.Put(1, 1);        // marker
    out.Put(0, 8);        // VBV buffer extension
    out.Put(1, 1);        // low delay: no B pictures
    out.Put(0, 7);        // frame rate extension

    const uint64_t seconds = frame / 25;
    out.StartCode(0xB8);  // group of pictures
    out.Put(0, 1);        // no drop frame
    out.Put(static_cast<uint32_t>(seconds / 3600 % 24), 5);
    out.Put(static_cast<uint32_t>(seconds / 60 % 60), 6);
    out.Put(1, 1);  // marker
    out.Put(static_cast<uint32_t>(seconds % 60), 6);
    out.Put(static_cast<uint32_t>(frame % 25), 6);
    out.Put(1, 1);  // closed GOP
    out.Put(0, 1);  // no broken link

    out.StartCode(0x00);  // picture
    out.Put(0, 10);       // temporal reference: the only picture of its group
    out.Put(1, 3);        // intra picture
    out.Put(0xFFFF, 16);  // variable bit rate
    out.Put(0, 1);        // no extra information
    out.StartCode(0xB5);  // picture coding extension
    out.Put(8, 4);
    out.Put(0xFFFF, 16);  // no motion vectors
    out.Put(0, 2);        // 8-bit DC precision
    out.Put(3, 2);        // frame picture
    out.Put(0b0100, 4);   // frame prediction and DCT, no concealment vectors, linear quantiser scale
    out.Put(0, 3);        // first intra VLC table, zigzag scan, no repeated field
    out.Put(0b110, 3);    // 4:2:0 chroma of a progressive frame, no composite display
}

}  // namespace

std::vector<uint8_t> EncodeTestPicture(uint64_t frame) {
    BitWriter out;
    PutHeaders(out, frame);
    for (int down = 0; down < kMacroblocksDown; ++down) {
        out.StartCode(static_cast<uint8_t>(down + 1));  // slice: one macroblock row
        out.Put(8, 5);                                   // quantiser scale
        out.Put(0, 1);                                   // no extra slice information
        int luma = 128, cb = 128, cr = 128;              // the DC predictors reset at each slice
        for (int across = 0; across < kMacroblocksAcross; ++across) {
            const Colour colour = ColourAt(across, down, frame);
            out.Put(1, 1);  // address increment 1
            out.Put(1, 1);  // intra macroblock
            for (int block = 0; block < 4; ++block) PutDcBlock(out, kLumaDcSize, colour.y, luma);
            PutDcBlock(out, kChromaDcSize, colour.cb, cb);
            PutDcBlock(out, kChromaDcSize, colour.cr, cr);
        }
    }
    return out.Take();
}

}  // namespace adapter
