// Filter dispatch: the first open initialises the hardware, the last close powers it down.
#include "device.h"

namespace {

const LONG kDefaultFrequencyKHz = 570000;
const LONG kDefaultFrequencyMultiplier = 1000;
const LONG kDefaultSymbolRate = 2750000;

DeviceContext* FilterContext(PKSFILTER filter, PKSDEVICE* device)
{
    *device = KsFilterGetDevice(filter);
    return *device != NULL ? DeviceGetContext(*device) : NULL;
}

}  // namespace

void LoadTuningDefaults(DeviceContext* context)
{
    context->frequencyKHz = kDefaultFrequencyKHz;
    context->frequencyMultiplier = kDefaultFrequencyMultiplier;
    context->bandwidthMHz = g_DefaultBandwidthMHz;
    context->innerFecRate = BDA_BCC_RATE_2_3;
    context->outerFecRate = BDA_BCC_RATE_NOT_SET;
    context->modulation = BDA_MOD_64QAM;
    context->transmissionMode = BDA_XMIT_MODE_8K;
    context->guardInterval = BDA_GUARD_1_32;
    context->spectralInversion = BDA_SPECTRAL_INVERSION_NORMAL;
    context->symbolRate = kDefaultSymbolRate;
    for (ULONG& slot : context->pidSlots) {
        slot = PID_SLOT_FREE;
    }
}

// A failed first open undoes the filter's BDA set-up and is not counted.
NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    PKSDEVICE device = NULL;
    DeviceContext* context = FilterContext(filter, &device);
    if (context == NULL) {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    NTSTATUS status = BdaInitFilter(filter, &BdaFilterTemplate);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (context->openCount == 0) {
        LoadTuningDefaults(context);
        if (!HardwareInit(device)) {
            BdaUninitFilter(filter);
            return context->gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_UNSUCCESSFUL;
        }
    }
    context->openCount++;
    return STATUS_SUCCESS;
}

NTSTATUS FilterClose(PKSFILTER filter, PIRP irp)
{
    UNREFERENCED_PARAMETER(irp);
    PKSDEVICE device = NULL;
    DeviceContext* context = FilterContext(filter, &device);
    if (context != NULL) {
        context->openCount--;
        if (context->openCount == 0 && !context->gone) {
            DemodPowerDown(device);
            BridgeSleep(device);
        }
    }
    BdaUninitFilter(filter);
    return STATUS_SUCCESS;
}
