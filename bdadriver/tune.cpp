// Tuning the demodulator to a channel: programming, lock wait, read-back of the transmission
// parameters the demodulator detected, and the re-programming with them.
#include "device.h"

namespace {

const ULONG kLockPolls = 500;
const ULONG kTuneSettleMicroseconds = 40000;
const ULONG kReprogramSettleMicroseconds = 30000;

const RegWrite kTuneWrites[] = {
    {0x0028, 0x0119}, {0x0029, 0x0330}, {0x0403, 0x0800}, {0x0403, 0x0000}, {0x001A, 0x6680},
    {0x001D, 0x1273}, {0x0021, 0x0005}, {0x0081, 0x023D}, {0x0082, 0x7FDF}, {0x0083, 0x00A4},
    {0x0084, 0x7FF0}, {0x0085, 0x3CCC}, {0x000C, 0x0000}, {0x000D, 0x03E8}, {0x000E, 0x0000},
    {0x000F, 0x03F2},
};

// Registers 0x005D-0x0062: values for 8 MHz; other bandwidths write zeros.
const USHORT kFilterValues8MHz[] = {0x0020, 0x0021, 0x0020, 0x0023, 0x0020, 0x0027};

// Pulses a bit of register 0: written with `added`, then back to its value.
int PulseMode(PKSDEVICE device, USHORT added, UCHAR address)
{
    USHORT value = 0;
    return DemodReadReg(device, 0x0000, &value, address) &&
           DemodWriteReg(device, 0x0000, (USHORT)(value + added), address) &&
           DemodWriteReg(device, 0x0000, value, address);
}

// The coefficient block again, then the registers of the known constellation and FFT mode.
int ProgramKnownParameters(PKSDEVICE device, const TuneRequest* request, UCHAR address)
{
    BOOLEAN eightK = request->fftMode == 1;
    return DemodLoadCoefficients(device, FALSE, request->fftMode, request->bandwidthMHz, address) &&
           DemodWriteReg(device, 0x001D, 0x1073, address) &&
           DemodSetConstellation(device, request->constellation, address) &&
           DemodWriteReg(device, 0x001A, eightK ? 0x9680 : 0x7680, address) &&
           DemodWriteReg(device, 0x0021, eightK ? 0x0008 : 0x0006, address);
}

BOOLEAN AllParametersKnown(const TuneRequest* request)
{
    const SHORT words[] = {request->alpha,         request->hierarchical, request->hpCodeRate, request->lpCodeRate,
                           request->constellation, request->fftMode,      request->guard,      request->spectrumFlag};
    for (SHORT word : words) {
        if (word == -1) {
            return FALSE;
        }
    }
    return TRUE;
}

int ProgramChannel(PKSDEVICE device, const TuneRequest* request, UCHAR address)
{
    if (!DemodWriteTable(device, kTuneWrites, ARRAYSIZE(kTuneWrites), address)) {
        return 0;
    }
    for (ULONG i = 0; i < ARRAYSIZE(kFilterValues8MHz); ++i) {
        USHORT value = request->bandwidthMHz == 8 ? kFilterValues8MHz[i] : 0;
        if (!DemodWriteReg(device, (USHORT)(0x005D + i), value, address)) {
            return 0;
        }
    }
    return DemodSetChannel(device, request, 1, address) &&
           DemodLoadCoefficients(device, FALSE, request->fftMode, request->bandwidthMHz, address) &&
           PulseMode(device, 0x0200, address);
}

// After an offset measurement: the read-back parameters go to every demodulator.
int DemodReprogram(PKSDEVICE device, const TuneRequest* request)
{
    DeviceContext* context = DeviceGetContext(device);
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        UCHAR address = DemodAddress(context, i);
        if (!DemodSetChannel(device, request, 0, address) ||
            !DemodLoadCoefficients(device, FALSE, request->fftMode, request->bandwidthMHz, address) ||
            !PulseMode(device, 0x0200, address)) {
            return 0;
        }
    }
    KeStallExecutionProcessor(kReprogramSettleMicroseconds);
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        if (!ProgramKnownParameters(device, request, DemodAddress(context, i))) {
            return 0;
        }
    }
    return 1;
}

// One lock poll: marks the demodulators that report lock. FALSE when a read failed.
BOOLEAN DemodLockStep(PKSDEVICE device, DeviceContext* context, BOOLEAN* locked)
{
    USHORT detection = 0;
    if (!DemodReadReg(device, 0x0005, &detection, DemodAddress(context, 0))) {
        return FALSE;
    }
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        USHORT lock = 0;
        if (!DemodReadReg(device, 0x01FF, &lock, DemodAddress(context, i))) {
            return FALSE;
        }
        if (lock & 0x0003) {
            locked[i] = TRUE;
        }
    }
    return TRUE;
}

}  // namespace

int DemodTune(PKSDEVICE device, const TuneRequest* request)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG count = DemodCount(context);
    for (ULONG i = 0; i < count; ++i) {
        if (!DemodSetPower(device, 0, DemodAddress(context, i))) {
            return 0;
        }
    }
    if (!DemodSetTiming(device, FALSE, request->fftMode, request->bandwidthMHz, DemodAddress(context, 0)) ||
        !DemodSetBandwidth(device, request->bandwidthMHz)) {
        return 0;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (!ProgramChannel(device, request, DemodAddress(context, i))) {
            return 0;
        }
    }
    KeStallExecutionProcessor(kTuneSettleMicroseconds);
    BOOLEAN known = AllParametersKnown(request);
    for (ULONG i = 0; i < count; ++i) {
        UCHAR address = DemodAddress(context, i);
        if (known ? !ProgramKnownParameters(device, request, address) : !PulseMode(device, 0x0100, address)) {
            return 0;
        }
    }
    return 1;
}

// Tunes, then polls until every demodulator reports lock or the polls run out. Lock or not, the
// tune is done; the statistics tell which.
int DemodTuneAndWait(PKSDEVICE device, const TuneRequest* request)
{
    DeviceContext* context = DeviceGetContext(device);
    if (!DemodTune(device, request) || context->noDemodulator) {
        return 1;
    }
    BOOLEAN locked[BOARD_MAX_DEMODS] = {};
    for (ULONG poll = 0; poll < kLockPolls; ++poll) {
        if (!DemodLockStep(device, context, locked)) {
            break;
        }
        ULONG marked = 0;
        for (ULONG i = 0; i < DemodCount(context); ++i) {
            marked += locked[i] ? 1 : 0;
        }
        if (marked == DemodCount(context)) {
            DbgPrint("ntrbda2: locked after %u polls\n", poll + 1);
            return 1;
        }
    }
    DbgPrint("ntrbda2: no lock at %u kHz\n", request->frequencyKHz);
    return 1;
}

// Reads the transmission parameters of the demodulator that knows them. With onlyRead 0 and exactly
// one such demodulator, its frequency offset is measured and every demodulator re-programmed.
BOOLEAN DemodReadBack(PKSDEVICE device, TuneRequest* request, ULONG onlyRead)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG counted = 0;
    ULONG last = 0;
    for (ULONG i = 0; i < DemodCount(context); ++i) {
        USHORT info = 0;
        if (!DemodReadReg(device, 0x01FB, &info, DemodAddress(context, i))) {
            return FALSE;
        }
        if (info & 0x0002) {
            ++counted;
            last = i;
        }
    }
    if (counted == 0) {
        return FALSE;
    }

    UCHAR address = DemodAddress(context, last);
    USHORT e = 0;
    USHORT d = 0;
    USHORT h = 0;
    USHORT g = 0;
    USHORT tps = 0;
    USHORT detection = 0;
    if (!DemodReadReg(device, 0x019E, &e, address) || !DemodReadReg(device, 0x01A2, &d, address) ||
        !DemodReadReg(device, 0x0015, &h, address) || !DemodReadReg(device, 0x0016, &g, address) ||
        !DemodReadReg(device, 0x01CA, &tps, address)) {
        return FALSE;
    }
    ULONG k = 0;
    if (e & 0x0100) {
        k = (e == 0x0100 && d == 0) ? 1 : 2;
    }
    BOOLEAN flagClear = (!(h & 0x0100) && k == 0) || ((h & 0x0100) && ((h == 0x0100 && g == 0) || k == 2));
    request->spectrumFlag = flagClear ? 0 : 1;
    request->fftMode = (SHORT)((tps >> 8) & 1);
    request->guard = (SHORT)(tps & 3);

    BOOLEAN result = FALSE;
    if (!DemodReadReg(device, 0x0005, &detection, address)) {
        return FALSE;
    }
    if (detection & 0x0100) {
        if (!DemodReadReg(device, 0x01CA, &tps, address)) {
            return FALSE;
        }
        request->constellation = (SHORT)((tps >> 13) & 3);
        request->hierarchical = (SHORT)((tps >> 12) & 1);
        request->alpha = (SHORT)((tps >> 9) & 7);
        request->hpCodeRate = (SHORT)((tps >> 5) & 7);
        request->lpCodeRate = (SHORT)((tps >> 2) & 7);
        result = TRUE;
    }

    if (onlyRead == 0 && counted == 1) {
        if (DemodSetTiming(device, TRUE, request->fftMode, request->bandwidthMHz, address)) {
            DemodReprogram(device, request);
        }
    }
    return result;
}

void TuneCurrent(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    TuneRequest* request = &context->tuneRequest;
    request->frequencyKHz = (ULONG)context->frequencyKHz;
    request->bandwidthMHz = (SHORT)context->bandwidthMHz;
    request->fftMode = -1;
    request->guard = -1;
    request->spectrumFlag = -1;
    request->constellation = -1;
    request->hierarchical = -1;
    request->priority = -1;
    request->alpha = -1;
    request->hpCodeRate = -1;
    request->lpCodeRate = -1;
    DemodTuneAndWait(device, request);
    DemodReadBack(device, request, 0);
}
