// RF tuner: creation, calibration and power mode. The tuner sits behind the demodulator's gate.
#include "device.h"

namespace {

const ULONG kStepHz = 16000000;
const ULONG kDefaultIf1CentreHz = 1220000000;
const ULONG kIf1WindowHz = 20000000;
const ULONG kLo1StepHz = 250000;
const ULONG kLo2StepHz = 50000;
const ULONG kLo1SpurWidthHz = 999999;
const ULONG kLo2SpurWidthHz = 99999;
const ULONG kDcWindowHz = 3000000;
const ULONG kMaxHarmonic = 11;
const ULONG kBandEdgesMHz[RF_TUNER_BAND_COUNT] = {95, 180, 260, 335, 425, 490, 570, 645, 730, 810};
// The outer edges of the lowest band (11, up to 95 MHz) and the highest (1, above 810 MHz): the foot
// of VHF band I and the top of UHF. The tuner's input filters reach nothing beyond them.
const LONG kLowestBandFloorKHz = 47000;
const LONG kHighestBandCeilingKHz = 862000;
const UCHAR kInitialRegisters[] = {0x3F, 0x74, 0x00, 0x08, 0x93, 0x88, 0x80, 0x60, 0x20,
                                   0x1E, 0x30, 0xFF, 0x80, 0xFF, 0x00, 0x2C, 0x42};
const LONGLONG kCalibrationWait = -20 * 10000LL;  // 20 ms, relative
const ULONG kCalibrationPulses = 8;
const ULONG kCalibrationPolls = 24;
const UCHAR kRegCalibration = 3;
const UCHAR kRegCalibrationResult = 7;
const UCHAR kRegCalibrationStatus = 8;
const UCHAR kRegPower = 9;
const UCHAR kRegPowerMode = 11;

void Wait(LONGLONG interval100ns)
{
    LARGE_INTEGER interval;
    interval.QuadPart = interval100ns;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

}  // namespace

BOOLEAN RfTunerReaches(LONG frequencyKHz)
{
    return frequencyKHz >= kLowestBandFloorKHz && frequencyKHz <= kHighestBandCeilingKHz;
}

RfTunerState* RfTunerCreate(UCHAR address, PKSDEVICE device)
{
    RfTunerState* state = &DeviceGetContext(device)->rfTunerState;
    RtlZeroMemory(state, sizeof(*state));
    state->self = state;
    state->device = device;
    state->address = address;
    state->step = kStepHz;
    state->if1Centre = kDefaultIf1CentreHz;
    state->if1Window = kIf1WindowHz;
    state->lo1Step = kLo1StepHz;
    state->lo2Step = kLo2StepHz;
    state->lo1SpurWidth = kLo1SpurWidthHz;
    state->lo2SpurWidth = kLo2SpurWidthHz;
    state->dcWindow = kDcWindowHz;
    state->maxHarmonic = kMaxHarmonic;
    state->registerCount = RF_TUNER_REGISTER_COUNT;
    for (ULONG i = 0; i < RF_TUNER_BAND_COUNT; ++i) {
        state->bandEdges[i] = kBandEdgesMHz[i] * 1000000;
    }

    RtlCopyMemory(&state->image[1], kInitialRegisters, sizeof(kInitialRegisters));
    BOOLEAN ok = RfTunerWriteRegisters(state, 1, sizeof(kInitialRegisters)) && RfTunerReadRegisters(state, 0, RF_TUNER_REGISTER_COUNT);
    if (ok && state->image[0] == 0x62) {
        state->image[kRegPower] = 0x30;
        ok = RfTunerWriteRegisters(state, kRegPower, 1);
    }
    ok = ok && RfTunerCalibrate(state);
    if (!ok) {
        DbgPrint("ntrbda2: RF tuner at %02X not created\n", address);
        state->self = NULL;
    }
    return state->self;
}

BOOLEAN RfTunerCalibrate(RfTunerState* state)
{
    UCHAR* reg3 = &state->image[kRegCalibration];
    *reg3 |= 0x40;
    BOOLEAN ok = RfTunerWriteRegisters(state, kRegCalibration, 1);
    *reg3 |= 0x80;
    ok = ok && RfTunerWriteRegisters(state, kRegCalibration, 1);
    *reg3 &= (UCHAR)~0x80;
    for (ULONG pass = 0; ok && pass < kCalibrationPulses; ++pass) {
        Wait(kCalibrationWait);
        *reg3 &= (UCHAR)~0x40;
        ok = RfTunerWriteRegisters(state, kRegCalibration, 1);
        Wait(kCalibrationWait);
        *reg3 |= 0x40;
        ok = ok && RfTunerWriteRegisters(state, kRegCalibration, 1);
    }
    *reg3 &= (UCHAR)~0x40;
    if (!ok || !RfTunerWriteRegisters(state, kRegCalibration, 1)) {
        return FALSE;
    }

    if (!RfTunerReadRegisters(state, kRegCalibrationStatus, 1)) {
        return FALSE;
    }
    for (ULONG poll = 0; poll < kCalibrationPolls && !(state->image[kRegCalibrationStatus] & 0x40); ++poll) {
        Wait(kCalibrationWait);
        if (!RfTunerReadRegisters(state, kRegCalibrationStatus, 1)) {
            return FALSE;
        }
    }
    if (!(state->image[kRegCalibrationStatus] & 0x40)) {
        return TRUE;  // no result: keep the previous centre
    }
    if (!RfTunerReadRegisters(state, kRegCalibrationResult, 1)) {
        return FALSE;
    }
    state->if1Centre = (1082 + (ULONG)state->image[kRegCalibrationResult]) * 1000000;
    return TRUE;
}

void RfTunerSetPowerMode(RfTunerState* state, ULONG mode)
{
    if (state == NULL || (mode != 0 && mode != 1 && mode != 3)) {
        return;
    }
    state->image[kRegPowerMode] = (UCHAR)((state->image[kRegPowerMode] & 0xFC) | mode);
    RfTunerWriteRegisters(state, kRegPowerMode, 1);
}

ULONG RfTunerPowerMode(const RfTunerState* state)
{
    return state != NULL ? state->image[kRegPowerMode] & 0x0F : 0;
}

// Writes `count` registers from the image, starting at `first`, in one transfer.
BOOLEAN RfTunerWriteRegisters(RfTunerState* state, UCHAR first, ULONG count)
{
    if (first + count > RF_TUNER_REGISTER_COUNT) {
        return FALSE;
    }
    state->scratch[0] = first;
    RtlCopyMemory(&state->scratch[1], &state->image[first], count);
    return I2cWriteBytes(state->device, (UCHAR)state->address, state->scratch, count + 1) == 1;
}

// Reads `count` registers into the image, starting at `first`.
BOOLEAN RfTunerReadRegisters(RfTunerState* state, UCHAR first, ULONG count)
{
    if (first + count > RF_TUNER_REGISTER_COUNT) {
        return FALSE;
    }
    if (!I2cReadBytes(state->device, (UCHAR)state->address, &first, 1, state->scratch, count)) {
        return FALSE;
    }
    RtlCopyMemory(&state->image[first], state->scratch, count);
    return TRUE;
}
