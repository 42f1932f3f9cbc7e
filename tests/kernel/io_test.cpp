// The I/O manager: building and sending IRPs, completion routines, buffered transfers, cancellation.
#include <ksim/kernel.h>

#include <gtest/gtest.h>

namespace {

constexpr ULONG kComplete = CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kBuffered = CTL_CODE(FILE_DEVICE_UNKNOWN, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kPend = CTL_CODE(FILE_DEVICE_UNKNOWN, 3, METHOD_NEITHER, FILE_ANY_ACCESS);

PIRP g_pending = nullptr;

VOID CancelPending(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    g_pending = nullptr;
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// A lower driver: completes, fills a buffered reply, or keeps the request pending until cancelled.
NTSTATUS LowerDispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case kBuffered: {
            auto buffer = static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
            buffer[0] = buffer[0] * 2;
            irp->IoStatus.Information = sizeof(ULONG);
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
        }
        case kPend:
            IoMarkIrpPending(irp);
            g_pending = irp;
            IoSetCancelRoutine(irp, CancelPending);
            return STATUS_PENDING;
        default:
            irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
            break;
    }
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = LowerDispatch;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = LowerDispatch;
    return STATUS_SUCCESS;
}

struct Observed {
    int calls = 0;
    NTSTATUS status = 0;
    PDEVICE_OBJECT device = nullptr;
};

NTSTATUS Observe(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto observed = static_cast<Observed*>(context);
    observed->calls++;
    observed->status = irp->IoStatus.Status;
    observed->device = device;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class IoManager : public ::testing::Test {
protected:
    void SetUp() override {
        ksim::Driver& driver = kernel.LoadDriver(Entry, "lower");
        ASSERT_EQ(IoCreateDevice(driver.Object(), 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
        KeInitializeEvent(&event, NotificationEvent, FALSE);
    }
    void TearDown() override { IoDeleteDevice(device); }

    ksim::Kernel kernel;
    PDEVICE_OBJECT device = nullptr;
    KEVENT event;
    IO_STATUS_BLOCK iosb{};
};

TEST_F(IoManager, MoreProcessingRequiredHoldsTheIrpUntilTheOriginatorCompletesIt) {
    PIRP irp = IoBuildDeviceIoControlRequest(kComplete, device, nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    Observed observed;
    IoSetCompletionRoutine(irp, Observe, &observed, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(observed.calls, 1);
    EXPECT_EQ(observed.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(observed.device, nullptr);  // the originator has no stack location of its own
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    EXPECT_EQ(kernel.LiveIrps(), 1u);

    IoCompleteRequest(irp, IO_NO_INCREMENT);  // the I/O manager now finishes and frees it
    EXPECT_EQ(observed.calls, 1);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(iosb.Status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(kernel.LiveIrps(), 0u);
}

TEST_F(IoManager, CompletionRoutineRunsOnlyForTheOutcomesItAskedFor) {
    PIRP irp = IoBuildDeviceIoControlRequest(kComplete, device, nullptr, 0, nullptr, 0, FALSE, &event, &iosb);
    Observed observed;
    IoSetCompletionRoutine(irp, Observe, &observed, TRUE, FALSE, FALSE);  // success only; this one fails
    IoCallDriver(device, irp);
    EXPECT_EQ(observed.calls, 0);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(kernel.LiveIrps(), 0u);
}

TEST_F(IoManager, BufferedRequestCopiesTheReplyBack) {
    ULONG in = 21, out = 0;
    PIRP irp = IoBuildDeviceIoControlRequest(kBuffered, device, &in, sizeof in, &out, sizeof out, FALSE, &event, &iosb);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
    EXPECT_EQ(out, 42u);
    EXPECT_EQ(iosb.Information, sizeof(ULONG));
}

TEST_F(IoManager, CancelRunsTheCancelRoutineOnce) {
    PIRP irp = IoBuildDeviceIoControlRequest(kPend, device, nullptr, 0, nullptr, 0, FALSE, &event, &iosb);
    Observed observed;
    IoSetCompletionRoutine(irp, Observe, &observed, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_PENDING);
    LARGE_INTEGER timeout{};
    timeout.QuadPart = -10000000;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(observed.calls, 1);
    EXPECT_EQ(observed.status, STATUS_CANCELLED);
    EXPECT_TRUE(irp->PendingReturned);
    EXPECT_FALSE(IoCancelIrp(irp));  // the routine is gone
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(iosb.Status, STATUS_CANCELLED);
    EXPECT_EQ(kernel.LiveIrps(), 0u);
}

TEST_F(IoManager, IrpMisuseStopsTheMachine) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode = kComplete;
    // No completion routine claims it: completion runs past the top of an IoAllocateIrp IRP.
    EXPECT_THROW(IoCallDriver(device, irp), ksim::BugCheck);
    IoFreeIrp(irp);
    EXPECT_THROW(IoFreeIrp(irp), ksim::BugCheck);
    EXPECT_THROW(IoCancelIrp(irp), ksim::BugCheck);

    irp = IoAllocateIrp(1, FALSE);
    IoSetCancelRoutine(irp, CancelPending);
    irp->IoStatus.Status = STATUS_SUCCESS;
    EXPECT_THROW(IoCompleteRequest(irp, IO_NO_INCREMENT), ksim::BugCheck);
    IoSetCancelRoutine(irp, nullptr);
    IoFreeIrp(irp);
}

TEST_F(IoManager, InjectedIrpAllocationFailureReturnsNull) {
    kernel.FailIrpAllocation();
    EXPECT_EQ(IoBuildDeviceIoControlRequest(kComplete, device, nullptr, 0, nullptr, 0, FALSE, &event, &iosb), nullptr);
    PIRP irp = IoAllocateIrp(1, FALSE);
    EXPECT_NE(irp, nullptr);
    IoFreeIrp(irp);
}

}  // namespace
