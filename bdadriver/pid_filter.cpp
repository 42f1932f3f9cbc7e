// The PID-filter node: 32 PID slots, mapped and unmapped by requests and written to the
// demodulator when the output pin runs.
#include "device.h"

namespace {

// How many 32-bit PIDs the request's data holds after its header of `headerSize` bytes.
ULONG PidsInData(PIRP irp, ULONG headerSize, ULONG count)
{
    ULONG dataLength = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    ULONG room = dataLength > headerSize ? (dataLength - headerSize) / sizeof(ULONG) : 0;
    return count < room ? count : room;
}

BOOLEAN AllValid(const ULONG* pids, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        if (pids[i] > PID_MAX) {
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

// Each PID goes into the next free slot. PIDs above 0x1FFF refuse the whole request before any is
// stored; when the slots run out the PIDs stored so far stay.
NTSTATUS MapPids(PIRP irp, PKSPROPERTY property, PBDA_PID_MAP map)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    ULONG count = PidsInData(irp, FIELD_OFFSET(BDA_PID_MAP, aulPIDs), map->ulcPIDs);
    if (!AllValid(map->aulPIDs, count)) {
        return STATUS_INVALID_PARAMETER;
    }
    DemodSetPidFilter(device, TRUE);
    ULONG slot = 0;
    for (ULONG i = 0; i < count; ++i) {
        while (slot < PID_SLOT_COUNT && context->pidSlots[slot] != PID_SLOT_FREE) {
            ++slot;
        }
        if (slot == PID_SLOT_COUNT) {
            return STATUS_UNSUCCESSFUL;
        }
        context->pidSlots[slot] = map->aulPIDs[i];
    }
    return STATUS_SUCCESS;
}

// Frees the slot of every listed PID, wherever it is; a PID that is not mapped changes nothing.
NTSTATUS UnmapPids(PIRP irp, PKSPROPERTY property, PBDA_PID_UNMAP unmap)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    ULONG count = PidsInData(irp, FIELD_OFFSET(BDA_PID_UNMAP, aulPIDs), unmap->ulcPIDs);
    for (ULONG i = 0; i < count; ++i) {
        for (ULONG& slot : context->pidSlots) {
            if (slot == unmap->aulPIDs[i]) {
                slot = PID_SLOT_FREE;
                break;
            }
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS ListPids(PIRP irp, PKSPROPERTY property, PVOID data)
{
    UNREFERENCED_PARAMETER(property);
    UNREFERENCED_PARAMETER(data);
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}
