// Signal statistics from the first demodulator's status registers: strength from the AGC level,
// presence and lock from the lock flags, quality from the error count.
#include "device.h"

namespace {

// AGC thresholds in descending order; the two zeros end every walk.
const USHORT kStrengthTable[] = {
    65535, 63104, 58752, 55168, 51072, 46720, 42880, 39424, 38592, 37840, 36944, 36176,
    35456, 34944, 34304, 33664, 32896, 32160, 31456, 31018, 30688, 30080, 29120, 28416,
    27648, 26880, 26320, 25584, 24816, 24000, 23296, 22624, 21840, 21104, 20384, 19904,
    19136, 18256, 17616, 17072, 16128, 15056, 12992, 9376,  5808,  2128,  0,     0,
};
const LONG kStrongest = 83;
const LONG kTunerOffPenalty = 20;
const LONG kNoSignalQuality = -100;

// Quality by the highest error count it allows.
struct QualityStep {
    LONG maxErrors;
    LONG quality;
};
const QualityStep kQualitySteps[] = {
    {10, 100}, {100, 90}, {1000, 80}, {10000, 60}, {100000, 40}, {1000000, 20}, {10000000, 10},
};

NTSTATUS ReadStatus(PIRP irp, DeviceContext** context, DemodStatus* status)
{
    PKSDEVICE device = NULL;
    *context = IrpDeviceContext(irp, &device);
    if ((*context)->gone || !DemodReadStatus(device, 0, status)) {
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

LONG Locked(const DeviceContext* context, const DemodStatus& status)
{
    return !context->offRaster && status.flag7 && status.flag6 && status.flag4 ? 1 : 0;
}

NTSTATUS Answer(PIRP irp, PLONG value, LONG answer)
{
    *value = answer;
    irp->IoStatus.Information = sizeof(LONG);
    return STATUS_SUCCESS;
}

}  // namespace

LONG SignalStrength(USHORT agcLevel, const RfTunerState* tuner)
{
    LONG passed = 0;
    while (kStrengthTable[passed] > agcLevel) {
        ++passed;
    }
    LONG strength = kStrongest - passed;
    return RfTunerPowerMode(tuner) == 0 ? strength - kTunerOffPenalty : strength;
}

NTSTATUS GetSignalStrength(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    DeviceContext* context = NULL;
    DemodStatus status;
    NTSTATUS result = ReadStatus(irp, &context, &status);
    return NT_SUCCESS(result) ? Answer(irp, value, SignalStrength(status.agcLevel, context->rfTuner)) : result;
}

NTSTATUS GetSignalPresent(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    DeviceContext* context = NULL;
    DemodStatus status;
    NTSTATUS result = ReadStatus(irp, &context, &status);
    return NT_SUCCESS(result) ? Answer(irp, value, Locked(context, status)) : result;
}

NTSTATUS GetSignalLocked(PIRP irp, PKSPROPERTY property, PLONG value)
{
    return GetSignalPresent(irp, property, value);
}

NTSTATUS GetSignalQuality(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    DeviceContext* context = NULL;
    DemodStatus status;
    NTSTATUS result = ReadStatus(irp, &context, &status);
    if (!NT_SUCCESS(result)) {
        return result;
    }
    if (context->offRaster || !status.flag6) {
        return Answer(irp, value, kNoSignalQuality);
    }
    LONG errors = (LONG)status.errorCount;
    for (const QualityStep& step : kQualitySteps) {
        if (errors <= step.maxErrors) {
            return Answer(irp, value, step.quality);
        }
    }
    return Answer(irp, value, 0);
}
