// The IRQL model and spin locks. Each thread has its own IRQL; misuse stops the machine.
#include "internal.h"

#include <atomic>
#include <thread>

namespace ksim {
namespace {
thread_local KIRQL g_irql = PASSIVE_LEVEL;

std::atomic_ref<ULONG_PTR> LockWord(PKSPIN_LOCK lock) { return std::atomic_ref<ULONG_PTR>(*lock); }

void AcquireAtDispatch(PKSPIN_LOCK lock) {
    const ULONG_PTR me = ULONG_PTR(CurrentThreadToken());
    if (LockWord(lock).load() == me) Stop(SPIN_LOCK_ALREADY_OWNED, ULONG_PTR(lock), 0, "spin lock acquired twice");
    ULONG_PTR expected = 0;
    while (!LockWord(lock).compare_exchange_weak(expected, me)) {
        expected = 0;
        std::this_thread::yield();
    }
}

void ReleaseAtDispatch(PKSPIN_LOCK lock) {
    if (LockWord(lock).load() != ULONG_PTR(CurrentThreadToken()))
        Stop(SPIN_LOCK_NOT_OWNED, ULONG_PTR(lock), 0, "spin lock released by a thread that does not hold it");
    LockWord(lock).store(0);
}
}  // namespace

void RequireIrqlAtMost(KIRQL maximum, const char* function) {
    if (g_irql > maximum)
        Stop(IRQL_NOT_LESS_OR_EQUAL, g_irql, maximum,
             std::string(function) + " called at IRQL " + std::to_string(g_irql));
}

}  // namespace ksim

extern "C" {

KIRQL KeGetCurrentIrql(void) { return ksim::g_irql; }

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    if (NewIrql < ksim::g_irql)
        ksim::Stop(ksim::IRQL_NOT_GREATER_OR_EQUAL, ksim::g_irql, NewIrql, "KeRaiseIrql to a lower IRQL");
    *OldIrql = ksim::g_irql;
    ksim::g_irql = NewIrql;
}

VOID KeLowerIrql(KIRQL NewIrql) {
    if (NewIrql > ksim::g_irql)
        ksim::Stop(ksim::IRQL_NOT_LESS_OR_EQUAL, ksim::g_irql, NewIrql, "KeLowerIrql to a higher IRQL");
    ksim::g_irql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel(void) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
    KeRaiseIrql(DISPATCH_LEVEL, OldIrql);
    ksim::AcquireAtDispatch(SpinLock);
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    if (ksim::g_irql != DISPATCH_LEVEL)
        ksim::Stop(ksim::IRQL_NOT_GREATER_OR_EQUAL, ksim::g_irql, DISPATCH_LEVEL,
                   "KeReleaseSpinLock below DISPATCH_LEVEL");
    ksim::ReleaseAtDispatch(SpinLock);
    KeLowerIrql(NewIrql);
    ksim::ReachSchedulePoint(ksim::SchedulePoint::SpinLockReleased, SpinLock);
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
    if (ksim::g_irql < DISPATCH_LEVEL)
        ksim::Stop(ksim::IRQL_NOT_GREATER_OR_EQUAL, ksim::g_irql, DISPATCH_LEVEL,
                   "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    ksim::AcquireAtDispatch(SpinLock);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
    if (ksim::g_irql < DISPATCH_LEVEL)
        ksim::Stop(ksim::IRQL_NOT_GREATER_OR_EQUAL, ksim::g_irql, DISPATCH_LEVEL,
                   "KeReleaseSpinLockFromDpcLevel below DISPATCH_LEVEL");
    ksim::ReleaseAtDispatch(SpinLock);
}
}
