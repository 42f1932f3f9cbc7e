// RF tuner: setting a frequency. The first IF is chosen clear of the oscillators' spurs, the two
// synthesizer words are written and both synthesizers must lock, with a VCO band search when only
// the second one does.
#include "device.h"

namespace {

const ULONG kSecondIfHz = 36125000;
const ULONG kTunerChannelWidthHz = 8000000;
const ULONG kNominalIf1Hz = 1220000000;
const ULONG kLockPolls = 100;
const ULONG kVcoPasses = 64;
const LONGLONG kPollWait = -2 * 10000LL;     // 2 ms, relative
const LONGLONG kRetuneWait = -1 * 10000LL;   // 1 ms, relative
const UCHAR kRegBand = 1;
const UCHAR kRegStatus = 6;
const UCHAR kRegFrequencyControl = 12;
const UCHAR kRegVcoBand = 13;
const UCHAR kBothLocked = 0x88;  // bits 7 and 3
const UCHAR kLo2Locked = 0x08;
const UCHAR kVcoTooHigh = 0x40;
const UCHAR kVcoTooLow = 0x20;
const UCHAR kVcoBandBits = 0x70;
const ULONG kLo1IntegerMax = 0xFF;  // register 2
const ULONG kLo2IntegerMax = 0x7F;  // register 5 bits 1-7

void Wait(LONGLONG interval100ns)
{
    LARGE_INTEGER interval;
    interval.QuadPart = interval100ns;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// `value` rounded to the grid of whole reference steps plus multiples of `unit`.
ULONG RoundToGrid(ULONG value, ULONG step, ULONG unit)
{
    return step * (value / step) + unit * (((value % step) + unit / 2) / unit);
}

ULONG Band(const RfTunerState* state, ULONG rfHz)
{
    for (ULONG i = 0; i < RF_TUNER_BAND_COUNT; ++i) {
        if (state->bandEdges[i] >= rfHz) {
            return 11 - i;
        }
    }
    return 1;
}

void AddReferenceHarmonicZones(RfTunerState* state)
{
    ULONG half = state->if1Window / 2;
    ULONG end = state->if1Centre + half;
    for (ULONG l = state->step * ((state->rf + state->if1Centre - half) / state->step) - state->rf;
         l < end + state->lo1SpurWidth; l += state->step) {
        RfTunerAddZone(state, l - state->lo1SpurWidth, l - 1);
        RfTunerAddZone(state, l + 1, l + state->lo1SpurWidth);
    }
    for (ULONG t = state->if2 + state->step * ((state->if1Centre - state->if2 - half) / state->step);
         t < end + state->lo2SpurWidth; t += state->step) {
        RfTunerAddZone(state, t - state->lo2SpurWidth, t - 1);
        RfTunerAddZone(state, t + 1, t + state->lo2SpurWidth);
    }
}

// Moves both oscillators away from the spurs they make, as long as the first IF stays inside its
// filter and a zone can still be added.
void AvoidSpurs(RfTunerState* state)
{
    ULONG firstLo1 = state->lo1;
    ULONG firstLo2 = state->lo2;
    ULONG below = 0;
    ULONG above = 0;
    while (RfTunerFindSpur(state, &below, &above)) {
        ULONG d = state->lo1 - state->rf;
        if (!RfTunerAddZone(state, d - below, d + above)) {
            return;
        }
        ULONG f = RfTunerPickIf1(state);
        if (f == d) {
            return;
        }
        state->lo1 += f - d;
        state->lo2 += f - d;
        ULONG distance = state->if1Centre > f ? state->if1Centre - f : f - state->if1Centre;
        if (state->if1Window < state->channelWidth + 2 * distance) {
            state->lo1 = firstLo1;
            state->lo2 = firstLo2;
            return;
        }
    }
}

BOOLEAN RfTunerVcoLoop(RfTunerState* state)
{
    UCHAR* image = state->image;
    image[kRegVcoBand] = (UCHAR)((image[kRegVcoBand] & 0xDE) | 0x1E);
    image[kRegFrequencyControl] &= 0x7F;
    if (!RfTunerWriteRegisters(state, kRegFrequencyControl, 2)) {
        return FALSE;
    }
    UCHAR band = 30;
    for (ULONG pass = 0; pass < kVcoPasses; ++pass) {
        Wait(kPollWait);
        if (!RfTunerReadRegisters(state, kRegStatus, 1)) {
            return FALSE;
        }
        UCHAR status = image[kRegStatus];
        if ((status & kVcoBandBits) == 0) {
            break;
        }
        if (status & (kVcoTooHigh | kVcoTooLow)) {
            band = (status & kVcoTooHigh) ? (UCHAR)(band - 1) : (UCHAR)(band + 1);
            image[kRegVcoBand] = (UCHAR)((image[kRegVcoBand] & 0xC0) | (band & 0x3F));
            if (!RfTunerWriteRegisters(state, kRegVcoBand, 1)) {
                return FALSE;
            }
        }
    }
    return RfTunerReadRegisters(state, kRegStatus, 1) && (image[kRegStatus] & kBothLocked) == kBothLocked;
}

}  // namespace

// Returns the frequency tuned (LO1 - LO2 - IF2), or 0 when the synthesizers did not lock or the
// oscillators fall outside what the synthesizer registers hold (nothing is written then).
ULONG RfTunerSetFrequency(RfTunerState* state, ULONG rfHz, ULONG nominalIf1Hz, ULONG if2Hz, ULONG channelWidthHz)
{
    if (state == NULL) {
        return 0;
    }
    ULONG band = Band(state, rfHz);
    state->if2 = if2Hz;
    state->channelWidth = channelWidthHz;
    state->rf = rfHz;
    state->if1 = RoundToGrid(rfHz + nominalIf1Hz, state->step, state->lo1Step) - rfHz;

    state->zoneCount = 0;
    AddReferenceHarmonicZones(state);
    ULONG if1 = RfTunerPickIf1(state);
    state->lo1 = RoundToGrid(rfHz + if1, state->step, state->lo1Step);
    state->lo2 = RoundToGrid(state->lo1 - rfHz - if2Hz, state->step, state->lo2Step);
    AvoidSpurs(state);

    // Synthesizer words: LO1 in 250 kHz fractions, LO2 in 13-bit fractions of the reference.
    ULONG n1 = state->lo1 / state->step;
    ULONG k = ((state->lo1 % state->step) + state->lo1Step / 2) / state->lo1Step;
    if (k == state->step / state->lo1Step) {
        n1++;
        k = 0;
    }
    state->lo1 = n1 * state->step + k * state->lo1Step;
    ULONG target = RoundToGrid(state->lo1 - rfHz - if2Hz, state->step, state->lo2Step);
    ULONG n2 = target / state->step;
    ULONG units = ((target % state->step) + state->lo2Step / 2) / state->lo2Step;
    ULONG f = (units * 8192 + 160) / 320;
    state->lo2 = n2 * state->step + 31 * (f * 516129 / 8191);
    if (n1 > kLo1IntegerMax || n2 > kLo2IntegerMax) {
        return 0;  // words the registers cannot hold would wrap to another frequency
    }

    UCHAR* image = state->image;
    image[kRegFrequencyControl] |= 0x80;
    image[kRegBand] = (UCHAR)((k >> 2) | band << 4);
    image[2] = (UCHAR)n1;
    image[3] = (UCHAR)((k & 3) << 4 | (f & 0x0F));
    image[4] = (UCHAR)((f >> 4) & 0xFF);
    image[5] = (UCHAR)(((f >> 12) & 1) | n2 << 1);
    if (!RfTunerWriteRegisters(state, kRegFrequencyControl, 1) || !RfTunerWriteRegisters(state, kRegBand, 5)) {
        return 0;
    }
    ULONG tuned = state->lo1 - state->lo2 - if2Hz;
    for (ULONG poll = 0; poll < kLockPolls; ++poll) {
        if (!RfTunerReadRegisters(state, kRegStatus, 1)) {
            return 0;
        }
        if ((image[kRegStatus] & kBothLocked) == kBothLocked) {
            return tuned;
        }
        Wait(kPollWait);
    }
    if ((image[kRegStatus] & kBothLocked) == kLo2Locked && RfTunerVcoLoop(state)) {
        return tuned;
    }
    return 0;
}

void TuneRf(PKSDEVICE device, LONG frequencyKHz)
{
    DeviceContext* context = DeviceGetContext(device);
    context->offRaster = (frequencyKHz % 25) != 0;
    if (context->rfTuner == NULL) {
        return;
    }
    LONG if1OffsetMHz = (CHAR)(context->board.word[BOARD_IF1_OFFSET] & 0xFF);
    ULONG nominalIf1 = (ULONG)((LONGLONG)kNominalIf1Hz + (LONGLONG)if1OffsetMHz * 1000000);
    ULONG tuned = RfTunerSetFrequency(context->rfTuner, (ULONG)frequencyKHz * 1000, nominalIf1, kSecondIfHz,
                                      kTunerChannelWidthHz);
    if (tuned == 0) {
        DbgPrint("ntrbda2: RF tuner did not lock at %d kHz\n", (int)frequencyKHz);
    }
    RfTunerSetPowerMode(context->rfTuner, 3);
}

// Tunes the RF stage behind every demodulator's gate to the current frequency.
void RetuneRf(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        if (DemodWriteReg(device, REG_GATE, GATE_OPEN, DemodAddress(context, i))) {
            TuneRf(device, context->frequencyKHz);
        }
    }
    Wait(kRetuneWait);
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        DemodWriteReg(device, REG_GATE, GATE_CLOSED, DemodAddress(context, i));
    }
}
