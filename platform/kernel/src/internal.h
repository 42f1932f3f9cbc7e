// Shared pieces of the simulated kernel's sources.
#pragma once

#include <ksim/kernel.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ksim {

// Raises a stop error: logs it and throws BugCheck.
[[noreturn]] void Stop(ULONG code, ULONG_PTR p1, ULONG_PTR p2, const std::string& what);

// An identity of the calling thread for owner checks.
const void* CurrentThreadToken();

// The user-mode caller whose request the current thread runs, for SeSinglePrivilegeCheck; none
// outside such a request.
class CallerScope {
public:
    explicit CallerScope(const Caller& caller);
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    const Caller* previous_;
};

// Runs the hook a test set for `point`, if any (see Kernel::AtSchedulePoint).
void ReachSchedulePoint(SchedulePoint point, void* object);
void ArmSchedulePoint(SchedulePoint point, std::function<bool(void*)> hook);
void DisarmSchedulePoints();

// Checks the caller's IRQL is at most `maximum`; stops with IRQL_NOT_LESS_OR_EQUAL otherwise.
void RequireIrqlAtMost(KIRQL maximum, const char* function);

// One-millisecond steps of virtual or real time; tick handlers (the bus) run after each step.
class Clock {
public:
    static constexpr LONGLONG kStep = 10000;  // 1 ms in 100-ns units

    explicit Clock(ClockMode mode);
    LONGLONG Now() const;
    // Lets `duration` (100-ns units) pass for the calling thread.
    void Pass(LONGLONG duration);
    int AddTickHandler(std::function<void()> handler);
    void RemoveTickHandler(int id);

private:
    void RunTickHandlers();

    ClockMode mode_;
    LONGLONG virtualNow_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::map<int, std::function<void()>> handlers_;
    int nextHandler_ = 1;
    bool inTick_ = false;
    mutable std::recursive_mutex mutex_;
};

class Pool : public PoolAccounting {
public:
    ~Pool() override;
    PVOID Allocate(POOL_TYPE type, SIZE_T size, ULONG tag);
    void Free(PVOID address, std::optional<ULONG> tag);

    size_t Outstanding(ULONG tag) const override;
    size_t OutstandingBytes(ULONG tag) const override;
    std::vector<PoolAllocation> All() const override;
    void FailAllocation(size_t nth) override;
    size_t AllocationCount() const override;

private:
    struct Block {
        size_t size;
        ULONG tag;
        POOL_TYPE type;
    };
    std::map<const void*, Block> blocks_;
    size_t failAt_ = 0;  // allocation number that fails; 0 = none
    size_t count_ = 0;
    mutable std::mutex mutex_;
};

// The keys ZwOpenKey opens: the machine's registry when the kernel has one, else the service keys
// of the loaded drivers.
class Registry {
public:
    static std::u16string ServiceKeyPath(const std::string& serviceName);
    void UseMachineRegistry(std::shared_ptr<const MachineRegistry> machine);
    // Throws std::invalid_argument for values while the machine's registry is in use.
    void SetServiceKey(const std::string& serviceName, const ServiceValues& values);
    NTSTATUS Open(const std::u16string& path, HANDLE* handle);
    NTSTATUS QueryValue(HANDLE handle, const std::u16string& name, RegistryValue* value);
    NTSTATUS Close(HANDLE handle);
    size_t OpenHandles() const;

private:
    std::shared_ptr<const MachineRegistry> machine_;
    std::map<std::u16string, std::map<std::u16string, RegistryValue>> keys_;  // lower-case names
    std::map<uintptr_t, std::u16string> handles_;
    uintptr_t nextHandle_ = 0x80000004;
    mutable std::mutex mutex_;
};

// IRP bookkeeping of the I/O manager.
namespace io {
// Marks an IRP as belonging to a waiting requester: when completion reaches the top, the status goes
// to `iosb`, `event` is signalled and the IRP is freed.
void MakeThreaded(PIRP irp, PIO_STATUS_BLOCK iosb, PKEVENT event);
size_t LiveIrps();
void FailIrpAllocation(size_t nth);
// Sends an IRP built by `fill` (which sets up the next stack location) to the top of `device`'s stack
// and waits for it; returns the final status block.
IO_STATUS_BLOCK SendAndWait(PDEVICE_OBJECT device, const std::function<void(PIRP)>& fill,
                            NTSTATUS initialStatus);
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);
}  // namespace io

// Text helpers.
std::u16string ToU16(const std::string& text);
std::string ToUtf8(const std::u16string& text);
std::u16string Lower(std::u16string text);
std::u16string FromUnicodeString(PCUNICODE_STRING string);
std::u16string GuidText(const GUID& guid);

}  // namespace ksim

namespace ksim::io {
void FreeDriverObjectExtensions(PDRIVER_OBJECT driver);
}  // namespace ksim::io

// What a kernel leaves behind in the modules' own tables is dropped when it goes, so the next
// kernel of the process starts clean.
namespace ksim {
void ForgetIrps();
void ForgetDriverObjectExtensions();
void ForgetDeviceInterfaces();
void ForgetPowerStates();
void ForgetKsObjects();
}  // namespace ksim
