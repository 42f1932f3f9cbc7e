// Demodulator register programming for a channel: timing frequency, bandwidth registers,
// coefficient block, constellation registers and channel parameters.
#include "device.h"

namespace {

const ULONG kTimingPerMHz = 1384401;
const USHORT kFirstCoefficientReg = 0x003A;
const USHORT kRegOffset = 0x01A0;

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

// Registers 6, 7, 8, 9, 10, 11, 16, 17 for 5, 6, 7 and 8 MHz.
const USHORT kBandwidthRegisters[] = {6, 7, 8, 9, 10, 11, 16, 17};
const USHORT kBandwidthValues[4][8] = {
    {0x0028, 0x9380, 0x0087, 0x4100, 0x02A4, 0x4500, 0x0001, 0xB0D0},
    {0x0021, 0xD040, 0x0070, 0xB62B, 0x0233, 0x8ED5, 0x0001, 0xB0D0},
    {0x001C, 0xFBA5, 0x0060, 0x9C25, 0x01E3, 0x0CB7, 0x0001, 0xB0D0},
    {0x0019, 0x5C30, 0x0054, 0x88A0, 0x01A6, 0xAB20, 0x0001, 0xB0D0},
};

// Registers 129-132 for constellation code 2, code 1, and any other.
const USHORT kConstellationValues[3][4] = {
    {0x0148, 0x7FF0, 0x00A4, 0x7FF8},
    {0x023D, 0x7FDF, 0x00A4, 0x7FF0},
    {0x099A, 0x7FAE, 0x0333, 0x7FF0},
};

// Register 5's auto-detection code, indexed by which of FFT mode (1), spectrum flag (2) and guard (4)
// the request leaves to the demodulator.
const USHORT kAutoDetectCodes[8] = {0, 2, 1, 5, 3, 6, 9, 11};

ULONG BandwidthRow(LONG bandwidthMHz)
{
    return (bandwidthMHz >= 5 && bandwidthMHz <= 7) ? (ULONG)(bandwidthMHz - 5) : 3;
}

SHORT OrDefault(SHORT value, SHORT fallback)
{
    return value < 0 ? fallback : value;
}

SHORT PositiveOrDefault(SHORT value, SHORT fallback)
{
    return value <= 0 ? fallback : value;
}

}  // namespace

// Timing word for the bandwidth, corrected by the offset accumulator, on every demodulator. With
// `measure`, the demodulator at `address` first adds its measured frequency offset to the accumulator.
int DemodSetTiming(PKSDEVICE device, BOOLEAN measure, SHORT fftMode, LONG bandwidthMHz, UCHAR address)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG t = ((ULONG)bandwidthMHz * kTimingPerMHz) & 0xFFFFFF;
    if (measure) {
        if (context->firstPowerUpDone == 0) {
            KeStallExecutionProcessor(200000);
            context->firstPowerUpDone = 1;
        }
        USHORT raw = 0;
        if (!DemodReadReg(device, kRegOffset, &raw, address)) {
            return 0;
        }
        LONG offset = (raw & 0x2000) ? (LONG)(raw & 0x3FFF) - 0x4000 : (LONG)(raw & 0x3FFF);
        if (fftMode == 0) {
            offset *= 4;
        }
        context->offsetAccumulator = (SHORT)(context->offsetAccumulator + offset);
    }
    LONG accumulator = context->offsetAccumulator;
    ULONG m = (ULONG)(accumulator < 0 ? -accumulator : accumulator);
    ULONG correction = (((t >> 16) * m) + (((t & 0xFFFF) * m) >> 16)) >> 7;
    t = accumulator >= 0 ? t + correction : t - correction;

    for (ULONG i = 0; i < DemodCount(context); ++i) {
        UCHAR demod = DemodAddress(context, i);
        if (!DemodWriteReg(device, 0x0017, (USHORT)((t >> 16) & 0xFF), demod) ||
            !DemodWriteReg(device, 0x0018, (USHORT)(t & 0xFFFF), demod)) {
            return 0;
        }
    }
    return 1;
}

int DemodSetBandwidth(PKSDEVICE device, LONG bandwidthMHz)
{
    DeviceContext* context = DeviceGetContext(device);
    const USHORT* values = kBandwidthValues[BandwidthRow(bandwidthMHz)];
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        UCHAR address = DemodAddress(context, i);
        if (!DemodWriteReg(device, 0x0064, 0x02C6, address)) {
            return 0;
        }
        for (ULONG r = 0; r < ARRAYSIZE(kBandwidthRegisters); ++r) {
            if (!DemodWriteReg(device, kBandwidthRegisters[r], values[r], address)) {
                return 0;
            }
        }
        // Registers 6 and 7 scaled by 85/128, register 7 taken as signed.
        USHORT reg6 = 0;
        USHORT reg7 = 0;
        if (!DemodReadReg(device, 6, &reg6, address) || !DemodReadReg(device, 7, &reg7, address)) {
            return 0;
        }
        ULONG v = (ULONG)reg6 * 65536 + (ULONG)(LONG)(SHORT)reg7;
        ULONG w = (v * 85) >> 7;
        if (!DemodWriteReg(device, 6, (USHORT)((w >> 16) & 0xFFFF), address) ||
            !DemodWriteReg(device, 7, (USHORT)(w & 0xFFFF), address)) {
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

int DemodSetConstellation(PKSDEVICE device, SHORT constellation, UCHAR address)
{
    ULONG row = constellation == 2 ? 0 : constellation == 1 ? 1 : 2;
    for (ULONG i = 0; i < 4; ++i) {
        if (!DemodWriteReg(device, (USHORT)(0x0081 + i), kConstellationValues[row][i], address)) {
            return 0;
        }
    }
    return 1;
}

// The channel parameters of the request; words left to the demodulator take their defaults.
int DemodSetChannel(PKSDEVICE device, const TuneRequest* request, ULONG flag, UCHAR address)
{
    SHORT fftMode = OrDefault(request->fftMode, 1);
    SHORT guard = OrDefault(request->guard, 0);
    SHORT constellation = OrDefault(request->constellation, 2);
    SHORT spectrumFlag = OrDefault(request->spectrumFlag, 1);
    SHORT hierarchical = OrDefault(request->hierarchical, 0);
    SHORT priority = OrDefault(request->priority, 1);
    SHORT alpha = PositiveOrDefault(request->alpha, 1);
    SHORT hpCodeRate = PositiveOrDefault(request->hpCodeRate, 2);
    SHORT lpCodeRate = PositiveOrDefault(request->lpCodeRate, 2);

    USHORT mode = (USHORT)((fftMode & 1) << 7 | (guard & 3) << 5 | (constellation & 3) << 3 | (alpha & 7));
    SHORT codeRate = (hierarchical == 1 && request->priority <= 0) ? lpCodeRate : hpCodeRate;
    USHORT priorityBit = hierarchical == 1 ? (USHORT)(priority & 1) : 1;
    USHORT hierarchy = (USHORT)((hierarchical & 1) << 4 | (codeRate & 7) << 1 | priorityBit);
    ULONG autoIndex = (request->fftMode < 0 ? 1 : 0) | (request->spectrumFlag < 0 ? 2 : 0) | (request->guard < 0 ? 4 : 0);
    USHORT detection = (USHORT)((flag & 1) << 8 | kAutoDetectCodes[autoIndex] << 4);

    return DemodWriteReg(device, 0x0000, mode, address) && DemodWriteReg(device, 0x00B5, hierarchy, address) &&
           DemodWriteReg(device, 0x0015, spectrumFlag == 1 ? 0x0364 : 0x0164, address) &&
           DemodWriteReg(device, 0x0005, detection, address);
}
