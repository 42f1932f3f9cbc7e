// Pool accounting, the IRQL model, dispatcher objects on the virtual clock, and the service key.
#include <ksim/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <thread>

namespace {

// Gives each test a new simulated kernel, so pool counts, clock, log and hooks do not carry over
// from one test to the next. The kernel routines take no kernel argument, yet what they do is read
// back through this member. Misuse that would stop a real machine arrives as a thrown
// ksim::BugCheck, which lets a test go on after it.
class KernelCore : public ::testing::Test {
protected:
    ksim::Kernel kernel;
};

TEST_F(KernelCore, PoolCountsOutstandingAllocationsPerTag) {
    void* a = ExAllocatePoolWithTag(NonPagedPool, 100, ksim::Tag("NTRB"));
    void* b = ExAllocatePoolWithTag(NonPagedPool, 28, ksim::Tag("NTRB"));
    void* c = ExAllocatePoolWithTag(PagedPool, 8, ksim::Tag("Wdm "));
    // Counts are kept per tag across pool types: 100 + 28 = 128 bytes in two NTRB blocks, while
    // the 8 bytes under the other tag are left out.
    EXPECT_EQ(kernel.Pool().Outstanding(ksim::Tag("NTRB")), 2u);
    EXPECT_EQ(kernel.Pool().OutstandingBytes(ksim::Tag("NTRB")), 128u);
    // The first character sits in the lowest byte, as in a little-endian tag: N is 0x4E, T 0x54, R
    // 0x52 and B 0x42, which reads as 0x4252544E.
    EXPECT_EQ(ksim::Tag("NTRB"), 0x4252544Eu);
    ExFreePoolWithTag(a, ksim::Tag("NTRB"));
    // A free that names no tag must still be charged to the tag the block was allocated with, or
    // the NTRB count would stay at 1.
    ExFreePool(b);
    ExFreePoolWithTag(c, ksim::Tag("Wdm "));
    EXPECT_EQ(kernel.Pool().Outstanding(ksim::Tag("NTRB")), 0u);
    EXPECT_TRUE(kernel.Pool().All().empty());
}

TEST_F(KernelCore, PoolMisuseStopsTheMachine) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, 16, ksim::Tag("NTRB"));
    try {
        ExFreePoolWithTag(block, ksim::Tag("Wdm "));
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // sees nothing but the bug check of the refused free.
        FAIL() << "a free with the wrong tag went through";
    } catch (const ksim::BugCheck& stop) {
        EXPECT_EQ(stop.Code(), ksim::BAD_POOL_CALLER);
    }
    // The refused free must have left the block allocated. This one releases it properly, which
    // makes the next free of the same pointer the double one.
    ExFreePoolWithTag(block, ksim::Tag("NTRB"));
    EXPECT_THROW(ExFreePool(block), ksim::BugCheck);  // double free
    EXPECT_THROW(ExAllocatePoolWithTag(NonPagedPool, 8, 0), ksim::BugCheck);
    // 0xC2 is the code of BAD_POOL_CALLER. The stop line stays in the log although the exceptions
    // were caught.
    EXPECT_TRUE(kernel.LogContains("*** STOP: 0x000000C2"));
}

TEST_F(KernelCore, InjectedAllocationFailureHitsOnlyTheChosenAllocation) {
    // The count starts at 1 with the next allocation and the failure happens once: with 2, the
    // first call succeeds, the second returns null and the third succeeds again.
    kernel.Pool().FailAllocation(2);
    void* first = ExAllocatePoolWithTag(NonPagedPool, 8, ksim::Tag("NTRB"));
    void* second = ExAllocatePoolWithTag(NonPagedPool, 8, ksim::Tag("NTRB"));
    void* third = ExAllocatePoolWithTag(NonPagedPool, 8, ksim::Tag("NTRB"));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ExFreePool(first);
    ExFreePool(third);
}

TEST_F(KernelCore, SpinLockRaisesToDispatchAndCatchesMisuse) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    KIRQL again;
    // The failed acquire must leave the lock held and the IRQL raised, since the release below
    // still relies on both. A separate variable keeps the saved PASSIVE_LEVEL in old from being
    // overwritten.
    EXPECT_THROW(KeAcquireSpinLock(&lock, &again), ksim::BugCheck);  // recursive acquire
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER second{};
    // Negative means relative, in units of 100 ns, so this is one second. The timeout has to be
    // nonzero: a wait that may block is forbidden at DISPATCH_LEVEL, whereas a zero timeout only
    // polls.
    second.QuadPart = -10000000;
    EXPECT_THROW(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &second), ksim::BugCheck);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    try {
        KeReleaseSpinLockFromDpcLevel(&lock);
        FAIL() << "release below DISPATCH_LEVEL went through";
    } catch (const ksim::BugCheck& stop) {
        // The lock is free as well at this point, so the code shows that the IRQL is what was
        // objected to. The call after the raise covers the lock that is not held.
        EXPECT_EQ(stop.Code(), ksim::IRQL_NOT_GREATER_OR_EQUAL);
    }
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_THROW(KeReleaseSpinLockFromDpcLevel(&lock), ksim::BugCheck);  // not held
    EXPECT_THROW(ExAllocatePoolWithTag(PagedPool, 8, ksim::Tag("Wdm ")), ksim::BugCheck);
    KIRQL dispatch;
    KeRaiseIrql(HIGH_LEVEL, &dispatch);
    EXPECT_THROW(KeAcquireSpinLock(&lock, &again), ksim::BugCheck);  // above DISPATCH_LEVEL
    // KeRaiseIrql may not lower the level, and PASSIVE_LEVEL is below the current HIGH_LEVEL.
    EXPECT_THROW(KeRaiseIrql(PASSIVE_LEVEL, &again), ksim::BugCheck);
    // Goes from HIGH_LEVEL straight back to the PASSIVE_LEVEL saved by the first raise, so the
    // level saved in dispatch is not needed.
    KeLowerIrql(old);
}

// A hook that clears its own point, or whose point gets another hook, does not come back after it
// ran; the new hook does.
TEST_F(KernelCore, AHookClearedOrReplacedWhileItRunsDoesNotComeBack) {
    constexpr ksim::SchedulePoint point = ksim::SchedulePoint::SpinLockReleased;
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    const auto acquireAndRelease = [&] {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeReleaseSpinLock(&lock, old);
    };
    int first = 0;
    int second = 0;
    // Setting an empty function clears the point. The hook does that while it is running, so the
    // kernel must not put it back once it returns false; the second release then leaves first at
    // 1.
    kernel.AtSchedulePoint(point, [&](void*) {
        ++first;
        kernel.AtSchedulePoint(point, {});
        return false;
    });
    acquireAndRelease();
    acquireAndRelease();
    EXPECT_EQ(first, 1);

    // Traced over the three releases: the first runs the outer hook, which installs the inner one
    // and takes first to 2; the second runs the inner hook, which returns true and is finished;
    // the third runs nothing, so second stays at 1.
    kernel.AtSchedulePoint(point, [&](void*) {
        ++first;
        kernel.AtSchedulePoint(point, [&](void*) {
            ++second;
            return true;
        });
        return false;
    });
    acquireAndRelease();
    acquireAndRelease();
    acquireAndRelease();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST_F(KernelCore, WaitTimesOutAfterExactlyItsVirtualTime) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout{};
    timeout.QuadPart = -10000000;  // one second
    const LONGLONG start = kernel.Now();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    // Nobody sets the event, so the wait itself moves the clock. Exact equality is possible
    // because the time is virtual.
    EXPECT_EQ(kernel.Now() - start, 10000000);

    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    // A notification event is not reset by a satisfied wait. With no timeout given, this wait
    // depends on the event still being set.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);  // stays set

    KEVENT autoReset;
    // Starts signalled, and a synchronization event is reset by the wait it satisfies: the first
    // wait takes the signal and the second runs into its timeout.
    KeInitializeEvent(&autoReset, SynchronizationEvent, TRUE);
    EXPECT_EQ(KeWaitForSingleObject(&autoReset, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&autoReset, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
}

TEST_F(KernelCore, DelaysAndStallsMoveTheClock) {
    const LONGLONG start = kernel.Now();
    LARGE_INTEGER interval{};
    interval.QuadPart = -100 * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    KeStallExecutionProcessor(20000);
    // The delay is 100 ms in units of 100 ns and the stall is 20000 microseconds, or 20 ms;
    // together 120 ms, which is 1,200,000 units.
    EXPECT_EQ(kernel.Now() - start, 120 * 10000);
    LARGE_INTEGER system;
    KeQuerySystemTime(&system);
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    EXPECT_EQ(ticks.QuadPart, kernel.Now() / KeQueryTimeIncrement());
}

TEST_F(KernelCore, MutexIsRecursiveForItsOwnerAndRefusesOthers) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    KeReleaseMutex(&mutex, FALSE);
    KeReleaseMutex(&mutex, FALSE);
    // Each wait by the owner needs its own release. State 1 means free, so the two releases have
    // balanced the two waits and a third has no owner to act for.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
    try {
        KeReleaseMutex(&mutex, FALSE);
        FAIL() << "release of a free mutex went through";
    } catch (const ksim::BugCheck& stop) {
        EXPECT_EQ(stop.Code(), ksim::THREAD_NOT_MUTEX_OWNER);
    }
    KEVENT never{};  // zero-filled, never initialised
    EXPECT_THROW(KeSetEvent(&never, IO_NO_INCREMENT, FALSE), ksim::BugCheck);
}

TEST_F(KernelCore, AMutexHeldByAnotherThreadMakesTheWaiterTimeOut) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // Both results start at the opposite of what is expected, so a thread that never stored its
    // status would fail the test.
    NTSTATUS whileHeld = STATUS_SUCCESS;
    NTSTATUS afterRelease = STATUS_TIMEOUT;
    std::thread other([&] {
        LARGE_INTEGER timeout{};
        timeout.QuadPart = -50 * 10000;
        whileHeld = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &timeout);
    });
    // Joining before the release keeps the mutex held for the whole of the other thread's 50 ms
    // wait, so it can only time out.
    other.join();
    KeReleaseMutex(&mutex, FALSE);
    std::thread next([&] {
        afterRelease = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        // Ownership belongs to the thread, so the one that acquired the mutex must release it
        // before it ends.
        KeReleaseMutex(&mutex, FALSE);
    });
    next.join();
    EXPECT_EQ(whileHeld, STATUS_TIMEOUT);
    EXPECT_EQ(afterRelease, STATUS_SUCCESS);
}

TEST(KernelClock, RealTimeDelaysTakeWallClockTime) {
    // Uses a kernel of its own instead of the fixture's, because the clock mode is chosen at
    // construction.
    ksim::Kernel kernel(ksim::ClockMode::Real);
    const auto start = std::chrono::steady_clock::now();
    LARGE_INTEGER interval{};
    interval.QuadPart = -20 * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    // A real sleep may overrun, so 20 ms is a lower bound here, unlike the exact comparisons on
    // the virtual clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_GE(kernel.Now(), 20 * 10000);
}

// One query of a DWORD value: the buffer length offered, the status expected and the length
// reported, which is the full size needed even when the buffer is too short.
struct ValueCase {
    ULONG length;
    NTSTATUS status;
    ULONG resultLength;
};

// Opens a key for queries as a driver opens its service key.
NTSTATUS OpenKey(PUNICODE_STRING path, HANDLE* key) {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return ZwOpenKey(key, KEY_QUERY_VALUE, &attributes);
}

TEST_F(KernelCore, ServiceKeyValuesAnswerPartialInformationQueries) {
    NTSTATUS entryStatus = STATUS_UNSUCCESSFUL;
    // The entry function captures nothing, so it reaches the local result through a static
    // pointer, which is set anew on each run.
    static NTSTATUS* seen;
    seen = &entryStatus;
    ksim::Driver& driver = kernel.LoadDriver(
        [](PDRIVER_OBJECT, PUNICODE_STRING path) -> NTSTATUS {
            HANDLE key;
            NTSTATUS status = OpenKey(path, &key);
            if (!NT_SUCCESS(status)) return status;
            UNICODE_STRING name;
            // The value is stored as "bandwidth"; the other spelling checks that names are matched
            // without regard to case.
            RtlInitUnicodeString(&name, u"BANDWIDTH");
            // The partial information has a 12-byte header followed by the data, so a DWORD needs
            // 16. With 13 the header and one data byte fit, which is an overflow; 8 cannot hold
            // even the header, which is too small.
            const ValueCase cases[] = {{16, STATUS_SUCCESS, 16}, {13, STATUS_BUFFER_OVERFLOW, 16},
                                       {8, STATUS_BUFFER_TOO_SMALL, 16}};
            for (const ValueCase& c : cases) {
                UCHAR buffer[16] = {};
                ULONG resultLength = 0;
                status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, c.length, &resultLength);
                // Mismatches leave through the entry status, which the test checks after the load.
                if (status != c.status || resultLength != c.resultLength) return STATUS_UNSUCCESSFUL;
            }
            UCHAR buffer[16];
            ULONG resultLength;
            ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &resultLength);
            auto info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
            if (info->Type != REG_DWORD || info->DataLength != 4 || info->Data[0] != 7) return STATUS_UNSUCCESSFUL;
            RtlInitUnicodeString(&name, u"missing");
            *seen = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &resultLength);
            ZwClose(key);
            // The second close of the same handle has to be refused, which shows that the first
            // one really closed it.
            return ZwClose(key) == STATUS_INVALID_HANDLE ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        },
        "testdrv", {{"bandwidth", ksim::RegistryValue::Dword(7)}});
    EXPECT_EQ(driver.EntryStatus(), STATUS_SUCCESS);
    EXPECT_EQ(entryStatus, STATUS_OBJECT_NAME_NOT_FOUND);
}

// A machine's registry: keys by their path below \Registry\Machine, as the machine spells them.
class FakeMachineRegistry final : public ksim::MachineRegistry {
public:
    bool KeyExists(const std::u16string& path) const override { return keys.count(path) != 0; }
    std::optional<ksim::RegistryValue> Value(const std::u16string& path, const std::u16string& name) const override {
        // An absent key and an absent value both give nullopt. Lookups are exact, so the paths
        // must match the spelling used in the map.
        auto key = keys.find(path);
        if (key == keys.end() || key->second.count(name) == 0) return std::nullopt;
        return key->second.at(name);
    }
    // Open to the tests, which change it between loads. Clearing a key's values leaves the key
    // itself in place, so KeyExists stays true for it.
    std::map<std::u16string, std::map<std::u16string, ksim::RegistryValue>> keys;
};

// The DWORD a driver entry reads from its service key's "bandwidth", or the open's or query's status.
NTSTATUS ReadBandwidth(PUNICODE_STRING path, ULONG* bandwidth) {
    HANDLE key;
    NTSTATUS status = OpenKey(path, &key);
    if (!NT_SUCCESS(status)) return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"bandwidth");
    UCHAR buffer[16] = {};
    ULONG resultLength = 0;
    status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &resultLength);
    ZwClose(key);
    // Copies only after a successful query, so on failure the caller's variable keeps its old
    // value.
    if (NT_SUCCESS(status)) std::memcpy(bandwidth, reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer)->Data, 4);
    return status;
}

TEST_F(KernelCore, WithAMachineRegistryServiceKeysAreTheMachinesAndReadWhenAsked) {
    auto machine = std::make_shared<FakeMachineRegistry>();
    machine->keys[u"System\\CurrentControlSet\\Services\\ntrbda2"][u"bandwidth"] = ksim::RegistryValue::Dword(7);
    kernel.UseMachineRegistry(machine);
    // Once a machine registry is in use it is the source of the service keys, so values passed
    // along with a driver are refused.
    EXPECT_THROW(kernel.LoadDriver([](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }, "ntrbda2",
                                   {{"bandwidth", ksim::RegistryValue::Dword(6)}}),
                 std::invalid_argument);

    static ULONG bandwidth;
    static NTSTATUS status;
    auto entry = [](PDRIVER_OBJECT, PUNICODE_STRING path) -> NTSTATUS {
        // Reset on each load, so a value left from an earlier one cannot pass for a fresh read.
        // The entry succeeds whatever the read gave, and the read's status is judged separately.
        bandwidth = 0;
        status = ReadBandwidth(path, &bandwidth);
        return STATUS_SUCCESS;
    };
    kernel.LoadDriver(entry, "ntrbda2");
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(bandwidth, 7u);

    // Changed after the first load: reading 6 instead of 7 proves that the values were not copied
    // when the registry was attached.
    machine->keys[u"System\\CurrentControlSet\\Services\\ntrbda2"][u"bandwidth"] = ksim::RegistryValue::Dword(6);
    kernel.LoadDriver(entry, "ntrbda2");
    EXPECT_EQ(bandwidth, 6u);

    // The key now exists without values, so the query fails; for "other" there is no key and the
    // open fails. Both give the same status.
    machine->keys[u"System\\CurrentControlSet\\Services\\ntrbda2"].clear();
    kernel.LoadDriver(entry, "ntrbda2");
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    kernel.LoadDriver(entry, "other");
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);

    UNICODE_STRING outside;
    RtlInitUnicodeString(&outside, u"\\Registry\\User\\SYSTEM\\CurrentControlSet\\Services\\ntrbda2");
    EXPECT_EQ(ReadBandwidth(&outside, &bandwidth), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KernelCore, DbgPrintLinesReachTheLog) {
    DbgPrint("ntrbda2: %s %d\n", "found", 42);
    EXPECT_TRUE(kernel.LogContains("ntrbda2: found 42"));
    kernel.ClearLog();
    EXPECT_TRUE(kernel.Log().empty());
}

}  // namespace
