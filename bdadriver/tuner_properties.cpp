// The tuning properties of the RF tuner node and the demodulator node. A change of frequency or
// bandwidth re-tunes at once; the demodulator values are kept and answered, the tune itself lets
// the demodulator detect the transmission parameters.
#include "device.h"

namespace {

const LONG kIgnoredValue = -1;

// Input checks of the frequency-filter set: 0 and -1 leave the value alone; a frequency must lie
// within the tuner's reach, a bandwidth be one the demodulator's tables hold.
BOOLEAN Ignored(LONG value)
{
    return value == 0 || value == kIgnoredValue;
}

BOOLEAN FrequencyAccepted(LONG frequencyKHz)
{
    return RfTunerReaches(frequencyKHz);
}

BOOLEAN BandwidthAccepted(LONG bandwidthMHz)
{
    return bandwidthMHz >= BANDWIDTH_MIN_MHZ && bandwidthMHz <= BANDWIDTH_MAX_MHZ;
}

// The input checks of a frequency-filter value, in order: a gone device fails, 0 and -1 leave the
// value alone, a value `accepted` refuses is invalid (NULL: any value). *apply says whether to take it.
NTSTATUS CheckFilterValue(const DeviceContext* context, LONG value, BOOLEAN (*accepted)(LONG), BOOLEAN* apply)
{
    *apply = FALSE;
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    if (Ignored(value)) {
        return STATUS_SUCCESS;
    }
    if (accepted != NULL && !accepted(value)) {
        return STATUS_INVALID_PARAMETER;
    }
    *apply = TRUE;
    return STATUS_SUCCESS;
}

// Stores a changed value and re-tunes the demodulator.
void StoreAndRetune(PKSDEVICE device, LONG* field, LONG value)
{
    if (*field != value) {
        *field = value;
        TuneCurrent(device);
    }
}

NTSTATUS Answer(PIRP irp, PLONG value, LONG answer)
{
    *value = answer;
    irp->IoStatus.Information = sizeof(LONG);
    return STATUS_SUCCESS;
}

BOOLEAN IsFecRate(LONG value)
{
    return value == BDA_BCC_RATE_1_2 || value == BDA_BCC_RATE_2_3 || value == BDA_BCC_RATE_3_4 ||
           value == BDA_BCC_RATE_5_6 || value == BDA_BCC_RATE_7_8;
}

}  // namespace

// The values kept in the device context: answered as they stand; a change is kept and re-tunes.
NTSTATUS GetStored(PIRP irp, PLONG value, LONG DeviceContext::*field)
{
    PKSDEVICE device = NULL;
    return Answer(irp, value, IrpDeviceContext(irp, &device)->*field);
}

NTSTATUS SetStored(PIRP irp, LONG value, LONG DeviceContext::*field)
{
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    StoreAndRetune(device, &(context->*field), value);
    return STATUS_SUCCESS;
}

NTSTATUS SetFecRate(PIRP irp, LONG value, LONG DeviceContext::*field)
{
    if (!IsFecRate(value)) {
        return STATUS_INVALID_PARAMETER;
    }
    return SetStored(irp, value, field);
}

DeviceContext* IrpDeviceContext(PIRP irp, PKSDEVICE* device)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    *device = KsFilterGetDevice(filter);
    return DeviceGetContext(*device);
}

// Any accepted frequency re-tunes, changed or not.
NTSTATUS SetFrequency(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    BOOLEAN apply;
    NTSTATUS status = CheckFilterValue(context, *value, FrequencyAccepted, &apply);
    if (apply) {
        context->frequencyKHz = *value;
        RetuneRf(device);
        TuneCurrent(device);
    }
    return status;
}

// The multiplier is kept and re-tunes the RF stage; frequencies stay in kHz.
NTSTATUS SetFrequencyMultiplier(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    BOOLEAN apply;
    NTSTATUS status = CheckFilterValue(context, *value, NULL, &apply);
    if (apply && *value != context->frequencyMultiplier) {
        context->frequencyMultiplier = *value;
        RetuneRf(device);
    }
    return status;
}

NTSTATUS SetBandwidth(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    BOOLEAN apply;
    NTSTATUS status = CheckFilterValue(context, *value, BandwidthAccepted, &apply);
    if (apply) {
        StoreAndRetune(device, &context->bandwidthMHz, *value);
    }
    return status;
}

NTSTATUS GetModulation(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    return Answer(irp, value, context->modulation);
}

NTSTATUS SetModulation(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    if (context->gone) {
        return STATUS_UNSUCCESSFUL;
    }
    if (*value != BDA_MOD_16QAM && *value != BDA_MOD_64QAM && *value != BDA_MOD_QPSK) {
        return STATUS_INVALID_PARAMETER;
    }
    StoreAndRetune(device, &context->modulation, *value);
    return STATUS_SUCCESS;
}

NTSTATUS GetFecType(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    return Answer(irp, value, BDA_FEC_VITERBI);
}

NTSTATUS SetFecType(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(irp);
    UNREFERENCED_PARAMETER(property);
    return *value == BDA_FEC_VITERBI ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// Every value but -1 is kept and re-tunes, also when unchanged.
NTSTATUS SetSymbolRate(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    if (*value != kIgnoredValue) {
        context->symbolRate = *value;
        TuneCurrent(device);
    }
    return STATUS_SUCCESS;
}
