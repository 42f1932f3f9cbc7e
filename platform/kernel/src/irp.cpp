// IRPs and the I/O manager's calls on them: allocation, building, calling drivers, completion, cancel.
#include "internal.h"

#include <atomic>
#include <unordered_map>

namespace ksim::io {
namespace {
constexpr SHORT kIrpType = 6;

// What the I/O manager keeps about each live IRP beside the IRP itself.
struct IrpRecord {
    bool threaded = false;  // owned by a waiting requester: freed when completion reaches the top
    ULONG method = METHOD_NEITHER;
    std::vector<uint8_t> systemBuffer;
    PVOID userOutput = nullptr;
    ULONG outputLength = 0;
    std::unique_ptr<MDL> mdl;
};

std::recursive_mutex g_mutex;
std::unordered_map<PIRP, IrpRecord> g_live;
size_t g_allocations = 0;
size_t g_failAt = 0;

KSPIN_LOCK g_cancelLock = 0;

IrpRecord& Record(PIRP irp, const char* function) {
    std::lock_guard lock(g_mutex);
    auto it = g_live.find(irp);
    if (it == g_live.end())
        Stop(MULTIPLE_IRP_COMPLETE_REQUESTS, ULONG_PTR(irp), 0,
             std::string(function) + " on an IRP that is not live (freed or never allocated)");
    return it->second;
}

void InitializeIrp(PIRP irp, CCHAR stackSize) {
    const size_t size = sizeof(IRP) + size_t(stackSize) * sizeof(IO_STACK_LOCATION);
    std::memset(irp, 0, size);
    irp->Type = kIrpType;
    irp->Size = USHORT(size);
    irp->StackCount = stackSize;
    irp->CurrentLocation = CCHAR(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
    InitializeListHead(&irp->ThreadListEntry);
}

// The I/O manager's own end of a request: status to the requester, buffers back, event, free.
void FinishThreadedIrp(PIRP irp, IrpRecord& record) {
    if (record.method == METHOD_BUFFERED && record.userOutput != nullptr && !NT_ERROR(irp->IoStatus.Status)) {
        const size_t n = std::min<size_t>(irp->IoStatus.Information, record.outputLength);
        std::memcpy(record.userOutput, record.systemBuffer.data(), n);
    }
    if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event != nullptr) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

void MakeThreaded(PIRP irp, PIO_STATUS_BLOCK iosb, PKEVENT event) {
    Record(irp, "MakeThreaded").threaded = true;
    irp->UserIosb = iosb;
    irp->UserEvent = event;
}

size_t LiveIrps() {
    std::lock_guard lock(g_mutex);
    return g_live.size();
}

void FailIrpAllocation(size_t nth) {
    std::lock_guard lock(g_mutex);
    g_failAt = nth == 0 ? 0 : g_allocations + nth;
}

PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
    while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
    return device;
}

IO_STATUS_BLOCK SendAndWait(PDEVICE_OBJECT device, const std::function<void(PIRP)>& fill, NTSTATUS initialStatus) {
    PDEVICE_OBJECT top = TopOfStack(device);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        iosb.Status = STATUS_INSUFFICIENT_RESOURCES;
        return iosb;
    }
    MakeThreaded(irp, &iosb, &event);
    irp->IoStatus.Status = initialStatus;
    fill(irp);
    if (IoCallDriver(top, irp) == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    return iosb;
}

}  // namespace ksim::io

void ksim::ForgetIrps() {
    std::lock_guard lock(io::g_mutex);
    for (auto& [irp, record] : io::g_live) ::operator delete(irp);
    io::g_live.clear();
    io::g_allocations = io::g_failAt = 0;
}

using namespace ksim::io;

extern "C" {

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateIrp");
    if (StackSize < 1) ksim::Stop(ksim::NO_MORE_IRP_STACK_LOCATIONS, 0, 0, "IoAllocateIrp with no stack location");
    {
        std::lock_guard lock(g_mutex);
        ++g_allocations;
        if (g_failAt != 0 && g_allocations == g_failAt) {
            g_failAt = 0;
            return nullptr;
        }
    }
    auto irp = static_cast<PIRP>(::operator new(sizeof(IRP) + size_t(StackSize) * sizeof(IO_STACK_LOCATION)));
    InitializeIrp(irp, StackSize);
    std::lock_guard lock(g_mutex);
    g_live[irp] = IrpRecord{};
    return irp;
}

VOID IoFreeIrp(PIRP Irp) {
    Record(Irp, "IoFreeIrp");
    {
        std::lock_guard lock(g_mutex);
        g_live.erase(Irp);
    }
    ::operator delete(Irp);
}

VOID IoReuseIrp(PIRP Irp, NTSTATUS Iostatus) {
    Record(Irp, "IoReuseIrp");
    const CCHAR stackSize = Irp->StackCount;
    InitializeIrp(Irp, stackSize);
    Irp->IoStatus.Status = Iostatus;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    IrpRecord& record = Record(irp, "IoBuildDeviceIoControlRequest");
    MakeThreaded(irp, IoStatusBlock, Event);
    irp->RequestorMode = KernelMode;

    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;

    record.method = METHOD_FROM_CTL_CODE(IoControlCode);
    switch (record.method) {
        case METHOD_BUFFERED:
            record.systemBuffer.assign(std::max(InputBufferLength, OutputBufferLength), 0);
            if (InputBufferLength != 0) std::memcpy(record.systemBuffer.data(), InputBuffer, InputBufferLength);
            irp->AssociatedIrp.SystemBuffer = record.systemBuffer.data();
            record.userOutput = OutputBuffer;
            record.outputLength = OutputBufferLength;
            break;
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            record.systemBuffer.assign(InputBufferLength, 0);
            if (InputBufferLength != 0) std::memcpy(record.systemBuffer.data(), InputBuffer, InputBufferLength);
            irp->AssociatedIrp.SystemBuffer = record.systemBuffer.data();
            if (OutputBuffer != nullptr && OutputBufferLength != 0) {
                record.mdl = std::make_unique<MDL>();
                *record.mdl = MDL{};
                record.mdl->MappedSystemVa = record.mdl->StartVa = OutputBuffer;
                record.mdl->ByteCount = OutputBufferLength;
                irp->MdlAddress = record.mdl.get();
            }
            break;
        default:
            next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
            irp->UserBuffer = OutputBuffer;
            break;
    }
    return irp;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    Record(Irp, "IoCallDriver");
    if (Irp->CurrentLocation <= 1)
        ksim::Stop(ksim::NO_MORE_IRP_STACK_LOCATIONS, ULONG_PTR(Irp), 0, "IoCallDriver with no stack location left");
    Irp->CurrentLocation--;
    Irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    stack->DeviceObject = DeviceObject;
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    return dispatch(DeviceObject, Irp);
}

VOID IofCompleteRequest(PIRP Irp, CCHAR) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
    IrpRecord& record = Record(Irp, "IoCompleteRequest");
    if (Irp->IoStatus.Status == STATUS_PENDING)
        ksim::Stop(ksim::MULTIPLE_IRP_COMPLETE_REQUESTS, ULONG_PTR(Irp), 1, "IRP completed with STATUS_PENDING");
    if (Irp->CancelRoutine != nullptr)
        ksim::Stop(ksim::CANCEL_STATE_IN_COMPLETED_IRP, ULONG_PTR(Irp), 0, "IRP completed with its cancel routine set");

    while (Irp->CurrentLocation <= Irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
        const UCHAR control = stack->Control;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        Irp->PendingReturned = (control & SL_PENDING_RETURNED) != 0;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;

        const NTSTATUS status = Irp->IoStatus.Status;
        const bool invoke = routine != nullptr &&
                            ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                             (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                             (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        const bool hasUpper = Irp->CurrentLocation <= Irp->StackCount;
        if (invoke) {
            PDEVICE_OBJECT device = hasUpper ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (Irp->PendingReturned && hasUpper) {
            IoMarkIrpPending(Irp);
        }
    }

    if (!record.threaded)
        ksim::Stop(ksim::MULTIPLE_IRP_COMPLETE_REQUESTS, ULONG_PTR(Irp), 2,
                   "an IRP from IoAllocateIrp was completed past its last stack location");
    FinishThreadedIrp(Irp, record);
}

BOOLEAN IoCancelIrp(PIRP Irp) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp");
    Record(Irp, "IoCancelIrp");
    ksim::ReachSchedulePoint(ksim::SchedulePoint::CancelIrp, Irp);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    Irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    Irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    if (std::atomic_ref<ULONG_PTR>(g_cancelLock).load() == ULONG_PTR(ksim::CurrentThreadToken()))
        ksim::Stop(ksim::SPIN_LOCK_ALREADY_OWNED, ULONG_PTR(&g_cancelLock), 0,
                   "a cancel routine returned without releasing the cancel spin lock");
    return TRUE;
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine) {
    return std::atomic_ref<PDRIVER_CANCEL>(Irp->CancelRoutine).exchange(CancelRoutine);
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&g_cancelLock, Irql); }

VOID IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&g_cancelLock, Irql); }
}
