// The frame queue of output pins: reads queue as frames, the minidriver fills the frame at the
// leading edge through a stream pointer, and a full (or ejected) frame completes its read.
#include "ks_objects.h"

namespace ksim::ks {
namespace {

Pin& PinOfPointer(PKSSTREAM_POINTER pointer) { return *reinterpret_cast<Pin*>(pointer->Pin); }

// Completes a frame's read: the filled bytes and the header go back to the requester.
void CompleteFrame(Pin& pin, size_t index, NTSTATUS status) {
    std::unique_ptr<Frame> frame = std::move(pin.frames[index]);
    pin.frames.erase(pin.frames.begin() + ptrdiff_t(index));
    if (frame->cancelled) status = STATUS_CANCELLED;
    PIRP irp = frame->irp;
    IoSetCancelRoutine(irp, nullptr);
    if (NT_SUCCESS(status)) {
        std::memcpy(frame->requesterHeader->Data, frame->data.data(), frame->header.DataUsed);
        frame->requesterHeader->DataUsed = frame->header.DataUsed;
        frame->requesterHeader->OptionsFlags = frame->header.OptionsFlags;
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = NT_SUCCESS(status) ? sizeof(KSSTREAM_HEADER) : 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

VOID CancelFrame(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Pin& pin = *PinOfIrp(irp);
    for (size_t i = 0; i < pin.frames.size(); ++i) {
        if (pin.frames[i]->irp != irp) continue;
        if (i == 0 && pin.leadingLocked) {
            pin.frames[0]->cancelled = true;  // the minidriver holds it; it completes at unlock
            return;
        }
        pin.frames.erase(pin.frames.begin() + ptrdiff_t(i));
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return;
    }
}

void Unlock(Pin& pin, bool eject) {
    pin.leadingLocked = false;
    if (eject || pin.frames.front()->cancelled) CompleteFrame(pin, 0, STATUS_SUCCESS);
}
}  // namespace

NTSTATUS QueueRead(Pin& pin, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (pin.pub.DataFlow != KSPIN_DATAFLOW_OUT) return STATUS_INVALID_DEVICE_REQUEST;
    if (pin.pub.DeviceState == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    auto header = static_cast<PKSSTREAM_HEADER>(irp->UserBuffer);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength != sizeof(KSSTREAM_HEADER) || header == nullptr ||
        header->Size != sizeof(KSSTREAM_HEADER) || header->FrameExtent == 0 || header->Data == nullptr)
        return STATUS_INVALID_PARAMETER;

    auto frame = std::make_unique<Frame>();
    frame->irp = irp;
    frame->requesterHeader = header;
    frame->header = *header;
    frame->header.DataUsed = 0;
    frame->header.OptionsFlags = 0;
    frame->data.assign(header->FrameExtent, 0);
    frame->header.Data = frame->data.data();
    IoMarkIrpPending(irp);
    pin.frames.push_back(std::move(frame));
    IoSetCancelRoutine(irp, CancelFrame);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        pin.frames.pop_back();
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_PENDING;
    }
    const KSPIN_DESCRIPTOR_EX& descriptor = *pin.pub.Descriptor;
    if (!(descriptor.Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) && pin.pub.DeviceState == KSSTATE_RUN &&
        descriptor.Dispatch != nullptr && descriptor.Dispatch->Process != nullptr)
        descriptor.Dispatch->Process(&pin.pub);
    return STATUS_PENDING;
}

// A frame the minidriver holds locked is cancelled when it unlocks it; the others complete now.
void FlushFrames(Pin& pin) {
    const size_t held = pin.leadingLocked ? 1 : 0;
    if (held != 0) pin.frames.front()->cancelled = true;
    while (pin.frames.size() > held) CompleteFrame(pin, held, STATUS_CANCELLED);
}

}  // namespace ksim::ks

using namespace ksim::ks;

extern "C" {

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KsPinGetLeadingEdgeStreamPointer");
    auto& pin = *reinterpret_cast<ksim::ks::Pin*>(Pin);
    if (pin.frames.empty() || pin.leadingLocked || pin.frames.front()->cancelled) return nullptr;
    Frame& frame = *pin.frames.front();
    KSSTREAM_POINTER& pointer = pin.leading;
    pointer = KSSTREAM_POINTER{};
    pointer.Pin = Pin;
    pointer.StreamHeader = &frame.header;
    pointer.OffsetOut.Data = frame.data.data() + frame.header.DataUsed;
    pointer.OffsetOut.Count = frame.header.FrameExtent - frame.header.DataUsed;
    pointer.OffsetOut.Remaining = pointer.OffsetOut.Count;
    pointer.Offset = &pointer.OffsetOut;
    pin.leadingLocked = State == KSSTREAM_POINTER_STATE_LOCKED;
    return &pointer;
}

VOID KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                            BOOLEAN Eject) {
    Pin& pin = PinOfPointer(StreamPointer);
    if (!pin.leadingLocked || StreamPointer != &pin.leading)
        ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(StreamPointer), 0,
                   "advance of a stream pointer that is not locked");
    if (InUsed != 0 || OutUsed > StreamPointer->OffsetOut.Remaining)
        ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(StreamPointer), OutUsed,
                   "stream pointer advanced beyond its frame");
    Frame& frame = *pin.frames.front();
    frame.header.DataUsed += OutUsed;
    Unlock(pin, Eject || frame.header.DataUsed == frame.header.FrameExtent);
}

VOID KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
    Pin& pin = PinOfPointer(StreamPointer);
    if (!pin.leadingLocked || StreamPointer != &pin.leading)
        ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(StreamPointer), 0,
                   "unlock of a stream pointer that is not locked");
    Unlock(pin, Eject != FALSE);
}
}
