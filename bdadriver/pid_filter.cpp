// The PID-filter node: 32 PID slots, mapped and unmapped by requests and written to the
// demodulator when the output pin enters RUN, and at once when a request changes them in RUN.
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

// A running pin filters with what the slots hold now; otherwise the next RUN writes them.
NTSTATUS WriteSlotsWhileRunning(PKSDEVICE device, DeviceContext* context)
{
    return context->pinState == KSSTATE_RUN ? PidFilterWrite(device) : STATUS_SUCCESS;
}

}  // namespace

// Each PID goes into the next free slot and the PID filter is switched on. PIDs above 0x1FFF refuse
// the whole request before any is stored; when the slots run out the PIDs stored so far stay.
NTSTATUS MapPids(PIRP irp, PKSPROPERTY property, PBDA_PID_MAP map)
{
    UNREFERENCED_PARAMETER(property);
    PKSDEVICE device = NULL;
    DeviceContext* context = IrpDeviceContext(irp, &device);
    ULONG count = PidsInData(irp, FIELD_OFFSET(BDA_PID_MAP, aulPIDs), map->ulcPIDs);
    if (!AllValid(map->aulPIDs, count)) {
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = STATUS_SUCCESS;
    ULONG slot = 0;
    for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
        while (slot < PID_SLOT_COUNT && context->pidSlots[slot] != PID_SLOT_FREE) {
            ++slot;
        }
        if (slot == PID_SLOT_COUNT) {
            status = STATUS_UNSUCCESSFUL;
        } else {
            context->pidSlots[slot] = map->aulPIDs[i];
        }
    }
    // A running stream gets its registers before the filter is switched on, so it never stops.
    NTSTATUS written = WriteSlotsWhileRunning(device, context);
    DemodSetPidFilter(device, TRUE);
    return NT_SUCCESS(status) ? written : status;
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
    return WriteSlotsWhileRunning(device, context);
}

// The mapped PIDs, compacted in slot order, into the demodulator's PID registers. Registers a
// previous write filled beyond the new count are cleared, so an unmapped PID stops passing. While
// the stream runs no PID that stays mapped may miss a register for a moment: a map only moves PIDs
// to higher registers, so those are written from the top down; an unmap only moves them lower, so
// from the bottom up.
NTSTATUS PidFilterWrite(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    ULONG pids[PID_SLOT_COUNT];
    ULONG count = 0;
    for (ULONG slot : context->pidSlots) {
        if (slot != PID_SLOT_FREE) {
            pids[count++] = slot;
        }
    }
    if (context->pinState == KSSTATE_RUN && count > context->pidRegistersWritten) {
        for (ULONG j = count; j-- > 0;) {
            if (!DemodWritePids(device, j, 1, &pids[j])) {
                return STATUS_UNSUCCESSFUL;
            }
        }
    } else if (!DemodWritePids(device, 0, count, pids)) {
        return STATUS_UNSUCCESSFUL;
    }
    UCHAR first = DemodAddress(context, 0);
    for (ULONG reg = count; reg < context->pidRegistersWritten; ++reg) {
        if (!DemodWriteReg(device, (USHORT)(PID_REGISTER_FIRST + reg), 0, first)) {
            return STATUS_UNSUCCESSFUL;
        }
    }
    context->pidRegistersWritten = count;
    return STATUS_SUCCESS;
}

NTSTATUS ListPids(PIRP irp, PKSPROPERTY property, PVOID data)
{
    UNREFERENCED_PARAMETER(property);
    UNREFERENCED_PARAMETER(data);
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}
