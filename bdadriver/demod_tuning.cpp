// Demodulator timing frequency and coefficient block.
#include "device.h"

namespace {

const ULONG kTimingPerMHz = 1384401;
const USHORT kFirstCoefficientReg = 0x003A;

// Registers 58-86: the 8K and the 2K variant.
const USHORT kCoefficients[][2] = {
    {0x003B, 0x0038}, {0x06D9, 0x06D9}, {0x3F28, 0x3F28}, {0x07A7, 0x07A7}, {0x3A74, 0x3A74}, {0x0196, 0x0196},
    {0x032A, 0x032A}, {0x048C, 0x048C}, {0x3FFE, 0x3FFE}, {0x07F3, 0x07F3}, {0x2D94, 0x2D94}, {0x0076, 0x0076},
    {0x053D, 0x053D}, {0x3FF8, 0x3FF8}, {0x07E3, 0x07E3}, {0x3320, 0x3320}, {0x0076, 0x0076}, {0x05B3, 0x05B3},
    {0x3FEB, 0x3FEB}, {0x07D2, 0x07D2}, {0x365E, 0x365E}, {0x0076, 0x0076}, {0x048C, 0x048C}, {0x3FFE, 0x3FFE},
    {0x05B3, 0x05B3}, {0x3FEB, 0x3FEB}, {0x0000, 0x0076}, {0x8200, 0x0000}, {0x000D, 0x000D},
};

// Registers 55, 56, 57 for 5, 6, 7 and 8 MHz.
const USHORT kBandwidthCoefficients[4][3] = {
    {0x0489, 0x0089, 0x0072},
    {0x04A5, 0x00A5, 0x0089},
    {0x04C0, 0x00C0, 0x00A0},
    {0x04DB, 0x00DB, 0x00B7},
};

ULONG BandwidthRow(LONG bandwidthMHz)
{
    return (bandwidthMHz >= 5 && bandwidthMHz <= 7) ? (ULONG)(bandwidthMHz - 5) : 3;
}

}  // namespace

// Timing word for the bandwidth, corrected by the offset accumulator, on every demodulator.
int DemodSetTiming(PKSDEVICE device, LONG bandwidthMHz)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG t = ((ULONG)bandwidthMHz * kTimingPerMHz) & 0xFFFFFF;
    LONG accumulator = context->offsetAccumulator;
    ULONG m = (ULONG)(accumulator < 0 ? -accumulator : accumulator);
    ULONG correction = (((t >> 16) * m) + (((t & 0xFFFF) * m) >> 16)) >> 7;
    t = accumulator >= 0 ? t + correction : t - correction;

    ULONG count = context->board.word[BOARD_DEMOD_COUNT];
    for (ULONG i = 0; i < count && i < BOARD_MAX_DEMODS; ++i) {
        UCHAR address = (UCHAR)context->board.word[BOARD_DEMOD_ADDRESS + i];
        if (!DemodWriteReg(device, 0x0017, (USHORT)((t >> 16) & 0xFF), address) ||
            !DemodWriteReg(device, 0x0018, (USHORT)(t & 0xFFFF), address)) {
            return 0;
        }
    }
    return 1;
}

int DemodLoadCoefficients(PKSDEVICE device, BOOLEAN finalRewrite, SHORT fftMode, LONG bandwidthMHz, UCHAR address)
{
    ULONG variant = fftMode == 0 ? 1 : 0;
    for (ULONG i = 0; i < ARRAYSIZE(kCoefficients); ++i) {
        if (!DemodWriteReg(device, (USHORT)(kFirstCoefficientReg + i), kCoefficients[i][variant], address)) {
            return 0;
        }
    }
    const USHORT* row = kBandwidthCoefficients[BandwidthRow(bandwidthMHz)];
    for (ULONG i = 0; i < 3; ++i) {
        if (!DemodWriteReg(device, (USHORT)(0x0037 + i), row[i], address)) {
            return 0;
        }
    }
    USHORT reg55 = 0;
    if (!DemodReadReg(device, 0x0037, &reg55, address) || !DemodWriteReg(device, 0x0022, 0x1294, address) ||
        !DemodWriteReg(device, 0x0023, 0x1FF8, address)) {
        return 0;
    }
    return finalRewrite ? DemodWriteReg(device, 0x0037, (USHORT)(reg55 | 0x0400), address) : 1;
}
