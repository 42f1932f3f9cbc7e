// Dispatcher objects (events, mutexes, semaphores), waits with time-outs, delays and the system time.
#include "internal.h"

namespace ksim {
namespace {
// Object types as kept in the dispatcher header.
constexpr UCHAR kNotificationEvent = 0;
constexpr UCHAR kSynchronizationEvent = 1;
constexpr UCHAR kMutant = 2;
constexpr UCHAR kSemaphore = 5;

// A wait longer than this on the virtual clock can never end: nothing else runs.
constexpr LONGLONG kVirtualDeadlock = 10LL * 60 * 10000000;

// January 1st 2026, in 100-ns units since 1601: the system time at boot.
constexpr LONGLONG kBootSystemTime = 134115840000000000LL;

std::mutex g_dispatcherMutex;

DISPATCHER_HEADER& Header(PVOID object) { return *static_cast<DISPATCHER_HEADER*>(object); }

void RequireInitialized(PVOID object, const char* function) {
    if (Header(object).Size == 0)
        Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(object), 0,
             std::string(function) + " on a dispatcher object that was never initialised");
}

// Takes the object if it is signalled; the caller holds g_dispatcherMutex.
bool TrySatisfy(PVOID object) {
    DISPATCHER_HEADER& header = Header(object);
    switch (header.Type) {
        case kNotificationEvent:
            return header.SignalState != 0;
        case kSynchronizationEvent:
        case kSemaphore:
            if (header.SignalState == 0) return false;
            header.SignalState = header.Type == kSemaphore ? header.SignalState - 1 : 0;
            return true;
        case kMutant: {
            auto mutex = static_cast<PKMUTEX>(object);
            if (header.SignalState <= 0 && mutex->OwnerThread != CurrentThreadToken()) return false;
            mutex->OwnerThread = const_cast<void*>(CurrentThreadToken());
            header.SignalState--;
            return true;
        }
        default:
            Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(object), header.Type, "wait on an unknown object type");
    }
}

LONG SetSignal(PVOID object, LONG state) {
    std::lock_guard lock(g_dispatcherMutex);
    const LONG previous = Header(object).SignalState;
    Header(object).SignalState = state;
    return previous;
}

// A time-out as given to the kernel (negative relative, positive absolute) as a deadline on the clock.
LONGLONG Deadline(const Clock& clock, const LARGE_INTEGER& timeout) {
    if (timeout.QuadPart <= 0) return clock.Now() - timeout.QuadPart;
    return timeout.QuadPart - kBootSystemTime;
}
}  // namespace

}  // namespace ksim

using ksim::Kernel;

extern "C" {

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    std::memset(Event, 0, sizeof *Event);
    Event->Header.Type = Type == NotificationEvent ? ksim::kNotificationEvent : ksim::kSynchronizationEvent;
    Event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    Event->Header.SignalState = State ? 1 : 0;
    InitializeListHead(&Event->Header.WaitListHead);
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    ksim::RequireInitialized(Event, "KeSetEvent");
    return ksim::SetSignal(Event, 1);
}

VOID KeClearEvent(PRKEVENT Event) {
    ksim::RequireInitialized(Event, "KeClearEvent");
    ksim::SetSignal(Event, 0);
}

LONG KeResetEvent(PRKEVENT Event) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
    ksim::RequireInitialized(Event, "KeResetEvent");
    return ksim::SetSignal(Event, 0);
}

LONG KeReadStateEvent(PRKEVENT Event) {
    std::lock_guard lock(ksim::g_dispatcherMutex);
    return Event->Header.SignalState;
}

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
    std::memset(Mutex, 0, sizeof *Mutex);
    Mutex->Header.Type = ksim::kMutant;
    Mutex->Header.Size = sizeof(KMUTEX) / sizeof(LONG);
    Mutex->Header.SignalState = 1;
    InitializeListHead(&Mutex->Header.WaitListHead);
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
    ksim::RequireInitialized(Mutex, "KeReleaseMutex");
    LONG previous = 0;
    {
        std::lock_guard lock(ksim::g_dispatcherMutex);
        if (Mutex->Header.SignalState > 0 || Mutex->OwnerThread != ksim::CurrentThreadToken())
            ksim::Stop(ksim::THREAD_NOT_MUTEX_OWNER, ULONG_PTR(Mutex), 0, "mutex released by a thread that does not own it");
        previous = Mutex->Header.SignalState;
        if (++Mutex->Header.SignalState == 1) Mutex->OwnerThread = nullptr;
    }
    ksim::ReachSchedulePoint(ksim::SchedulePoint::MutexReleased, Mutex);
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX Mutex) {
    std::lock_guard lock(ksim::g_dispatcherMutex);
    return Mutex->Header.SignalState;
}

VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
    std::memset(Semaphore, 0, sizeof *Semaphore);
    Semaphore->Header.Type = ksim::kSemaphore;
    Semaphore->Header.Size = sizeof(KSEMAPHORE) / sizeof(LONG);
    Semaphore->Header.SignalState = Count;
    Semaphore->Limit = Limit;
    InitializeListHead(&Semaphore->Header.WaitListHead);
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
    ksim::RequireIrqlAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore");
    ksim::RequireInitialized(Semaphore, "KeReleaseSemaphore");
    std::lock_guard lock(ksim::g_dispatcherMutex);
    const LONG previous = Semaphore->Header.SignalState;
    if (Adjustment <= 0 || previous + Adjustment > Semaphore->Limit)
        ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(Semaphore), ULONG_PTR(Adjustment),
                   "semaphore released beyond its limit");
    Semaphore->Header.SignalState = previous + Adjustment;
    return previous;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
    const bool zeroTimeout = Timeout != nullptr && Timeout->QuadPart == 0;
    ksim::RequireIrqlAtMost(zeroTimeout ? DISPATCH_LEVEL : APC_LEVEL, "KeWaitForSingleObject");
    ksim::RequireInitialized(Object, "KeWaitForSingleObject");
    ksim::Clock& clock = Kernel::Current().ClockImpl();
    const LONGLONG start = clock.Now();
    const LONGLONG deadline = Timeout != nullptr ? ksim::Deadline(clock, *Timeout) : -1;
    for (;;) {
        {
            std::lock_guard lock(ksim::g_dispatcherMutex);
            if (ksim::TrySatisfy(Object)) return STATUS_SUCCESS;
        }
        const LONGLONG now = clock.Now();
        if (deadline >= 0 && now >= deadline) return STATUS_TIMEOUT;
        if (deadline < 0 && now - start > ksim::kVirtualDeadlock)
            ksim::Stop(ksim::DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(Object), 0,
                       "a wait without time-out was never satisfied");
        clock.Pass(deadline >= 0 ? std::min(ksim::Clock::kStep, deadline - now) : ksim::Clock::kStep);
    }
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
    ksim::RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
    ksim::Clock& clock = Kernel::Current().ClockImpl();
    clock.Pass(ksim::Deadline(clock, *Interval) - clock.Now());
    return STATUS_SUCCESS;
}

VOID KeStallExecutionProcessor(ULONG MicroSeconds) { Kernel::Current().ClockImpl().Pass(LONGLONG(MicroSeconds) * 10); }

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
    CurrentTime->QuadPart = ksim::kBootSystemTime + Kernel::Current().Now();
}

ULONG KeQueryTimeIncrement(void) { return 156250; }

VOID KeQueryTickCount(PLARGE_INTEGER TickCount) { TickCount->QuadPart = Kernel::Current().Now() / KeQueryTimeIncrement(); }

ULONGLONG KeQueryInterruptTime(void) { return ULONGLONG(Kernel::Current().Now()); }
}
