// BDA change synchronisation: the support library keeps the change state. Every setting is applied
// in its setter, so committing tunes nothing.
#include "device.h"

NTSTATUS StartChanges(PIRP irp, PKSMETHOD method, PVOID data)
{
    UNREFERENCED_PARAMETER(method);
    UNREFERENCED_PARAMETER(data);
    return BdaStartChanges(irp);
}

NTSTATUS CheckChanges(PIRP irp, PKSMETHOD method, PVOID data)
{
    UNREFERENCED_PARAMETER(method);
    UNREFERENCED_PARAMETER(data);
    return BdaCheckChanges(irp);
}

NTSTATUS CommitChanges(PIRP irp, PKSMETHOD method, PVOID data)
{
    UNREFERENCED_PARAMETER(method);
    UNREFERENCED_PARAMETER(data);
    return BdaCommitChanges(irp);
}

NTSTATUS GetChangeState(PIRP irp, PKSMETHOD method, PULONG state)
{
    UNREFERENCED_PARAMETER(method);
    BDA_CHANGE_STATE changeState = BDA_CHANGES_COMPLETE;
    NTSTATUS status = BdaGetChangeState(irp, &changeState);
    if (NT_SUCCESS(status)) {
        *state = changeState == BDA_CHANGES_PENDING ? 1 : 0;
        irp->IoStatus.Information = sizeof(ULONG);
    }
    return status;
}
