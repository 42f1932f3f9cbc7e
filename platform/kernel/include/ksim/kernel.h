// The simulated kernel's own API, for tests and tools. Driver code never includes this header.
//
// Usage:
//   ksim::Kernel kernel;                                   // one per process; virtual clock by default
//   ksim::Driver& driver = kernel.LoadDriver(modulePath, "ntrbda2",
//                                            {{"bandwidth", ksim::RegistryValue::Dword(7)}});
//   ksim::DeviceNode& node = kernel.PlugUsbDevice(adapter, driver);   // bus PDO + AddDevice
//   node.Start();                                          // IRP_MN_START_DEVICE
//   std::unique_ptr<ksim::FileHandle> filter;
//   node.OpenFilter(filter);                               // IRP_MJ_CREATE on the first filter factory
//   node.OpenFilter(filter, nullptr, ksim::Caller::StandardUser());   // ... as a standard user's process
//   ULONG value = 0;
//   filter->Property(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY,
//                    KSPROPERTY_TYPE_GET, &value, sizeof value, /*node*/ 0);
//   std::unique_ptr<ksim::FileHandle> pin;
//   filter->CreatePin(1, format, pin);  pin->SetState(KSSTATE_RUN);
//   std::unique_ptr<ksim::StreamRead> read;  pin->ReadStream(39480, read);   // a frame for the driver
//   kernel.AdvanceTime(std::chrono::milliseconds(500));    // lets the bus complete pending transfers
//   node.SetDevicePower(PowerDeviceD3);  node.SurpriseRemove();
//   read.reset(); pin.reset(); filter.reset(); node.Remove();
//   kernel.Pool().Outstanding(ksim::Tag("NTRB"));         // leaks under a tag
//   kernel.Log();                                          // DbgPrint lines
// Misuse (wrong IRQL, double free, bad IRP handling) throws ksim::BugCheck.
// Time: the clock moves only when kernel code waits, delays or stalls, or when a test calls AdvanceTime.
// The USB bus carries out queued transfers once per millisecond; a device that answers Timeout is
// asked again on the next millisecond (a NAK), so a device must time out about 1000 times in a row
// to make a one-second wait expire.
// Lifetime: destroy file handles and stream reads before the kernel; a node is removed only when
// its handles are closed.
#pragma once

#include <wdm.h>
#include <ks.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simusb {
class UsbDevice;
}

namespace ksim {

class Clock;
class Pool;
class Registry;
class UsbBus;
class Driver;
class DeviceNode;
class FileHandle;

// A stop error of the simulated machine: the kernel detected misuse.
class BugCheck : public std::runtime_error {
public:
    BugCheck(ULONG code, ULONG_PTR p1, ULONG_PTR p2, const std::string& what);
    ULONG Code() const { return code_; }
    ULONG_PTR Parameter1() const { return p1_; }
    ULONG_PTR Parameter2() const { return p2_; }

private:
    ULONG code_;
    ULONG_PTR p1_;
    ULONG_PTR p2_;
};

// Stop codes the simulation raises.
constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
constexpr ULONG THREAD_NOT_MUTEX_OWNER = 0x11;
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
constexpr ULONG CANCEL_STATE_IN_COMPLETED_IRP = 0x48;
constexpr ULONG BAD_POOL_CALLER = 0xC2;
constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;

// A pool tag from its four characters as they read in a pool dump ("NTRB" -> 0x4252544E).
constexpr ULONG Tag(const char (&text)[5]) {
    return ULONG(uint8_t(text[0])) | ULONG(uint8_t(text[1])) << 8 | ULONG(uint8_t(text[2])) << 16 |
           ULONG(uint8_t(text[3])) << 24;
}

enum class ClockMode { Virtual, Real };

struct RegistryValue {
    ULONG type = REG_NONE;
    std::vector<uint8_t> data;
    static RegistryValue Dword(uint32_t value);
    static RegistryValue String(const std::u16string& value);
    static RegistryValue Binary(std::vector<uint8_t> bytes);
};
using ServiceValues = std::map<std::string, RegistryValue>;

// The registry of the machine the kernel runs in, as ZwOpenKey and ZwQueryValueKey see it. Paths are
// those below \Registry\Machine ("System\CurrentControlSet\Services\ntrbda2"), names any case.
class MachineRegistry {
public:
    virtual ~MachineRegistry() = default;
    virtual bool KeyExists(const std::u16string& path) const = 0;
    virtual std::optional<RegistryValue> Value(const std::u16string& path, const std::u16string& name) const = 0;
};

struct PoolAllocation {
    const void* address;
    size_t size;
    ULONG tag;
    POOL_TYPE type;
};

class PoolAccounting {
public:
    virtual ~PoolAccounting() = default;
    virtual size_t Outstanding(ULONG tag) const = 0;       // live allocations under the tag
    virtual size_t OutstandingBytes(ULONG tag) const = 0;
    virtual std::vector<PoolAllocation> All() const = 0;   // every live allocation
    virtual void FailAllocation(size_t nth = 1) = 0;       // the nth allocation from now returns NULL
    virtual size_t AllocationCount() const = 0;            // allocations made so far
};

// The security context of the user-mode process that opens a handle: the privileges its token holds
// enabled (SE_LOAD_DRIVER_PRIVILEGE, ...). Requests sent through the handle carry UserMode as their
// requestor mode and run in this context, so SeSinglePrivilegeCheck answers as for that process.
struct Caller {
    std::string account;
    std::vector<LONG> enabledPrivileges;
    // An elevated administrator's tool that enabled the load-driver privilege in its token.
    static Caller Administrator();
    // A standard user: nothing beyond change-notify.
    static Caller StandardUser();
};

// Places in the kernel where a test puts the work of another processor, so that an interleaving that
// threads meet only by chance happens on every run.
enum class SchedulePoint {
    CancelIrp,         // IoCancelIrp was called; the IRP is not yet marked cancelled (object: the IRP)
    SpinLockReleased,  // KeReleaseSpinLock has released the lock and lowered the IRQL (object: the lock)
    MutexReleased,     // KeReleaseMutex has released the mutex (object: the mutex)
};

// Result of an I/O request sent from a handle.
struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
};

class Kernel {
public:
    explicit Kernel(ClockMode mode = ClockMode::Virtual);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    static Kernel& Current();  // bug check when no kernel exists

    // Time, in 100-ns units since boot. AdvanceTime lets the bus service its pipes every millisecond.
    LONGLONG Now() const;
    void AdvanceTime(std::chrono::microseconds duration);

    PoolAccounting& Pool();
    size_t LiveIrps() const;

    // Calls `hook` with the IRP or lock on the thread that reaches `point`, where it stands (its IRQL,
    // the locks it holds), every time until the hook returns true. One hook per point; meanwhile
    // other threads pass the point without it. An empty hook disarms the point.
    void AtSchedulePoint(SchedulePoint point, std::function<bool(void* object)> hook);
    void FailIrpAllocation(size_t nth = 1);  // the nth IRP allocation from now fails

    // The debugger output (DbgPrint), one entry per call, and the stop errors raised.
    std::vector<std::string> Log() const;
    bool LogContains(const std::string& text) const;
    void ClearLog();

    // From now on the kernel's registry is the machine's: ZwOpenKey and ZwQueryValueKey read it at
    // the time of the call, and drivers are loaded with the service keys the machine holds.
    void UseMachineRegistry(std::shared_ptr<const MachineRegistry> registry);

    // Loads a driver module (dlopen, DriverEntry) with its service key values, or an entry in-process.
    // Values are for a kernel without a machine registry; with one they throw std::invalid_argument.
    Driver& LoadDriver(const std::string& modulePath, const std::string& serviceName,
                       const ServiceValues& values = {});
    Driver& LoadDriver(PDRIVER_INITIALIZE entry, const std::string& serviceName, const ServiceValues& values = {});
    // Calls DriverUnload and releases the module; fails while the driver still has devices.
    NTSTATUS UnloadDriver(Driver& driver);

    // Plugs a USB device into the bus: its PDO is created and the driver's AddDevice is called.
    DeviceNode& PlugUsbDevice(simusb::UsbDevice& device, Driver& driver);

    // Internal parts, for the kernel's own sources.
    Clock& ClockImpl();
    class Pool& PoolImpl();
    Registry& RegistryImpl();
    UsbBus& Bus();
    void AppendLog(std::string line);

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual NTSTATUS EntryStatus() const = 0;  // what DriverEntry returned
    virtual PDRIVER_OBJECT Object() = 0;
    virtual const std::string& ServiceName() const = 0;
};

struct DeviceInterface {
    GUID classGuid;
    std::u16string referenceString;
    std::u16string symbolicLink;
    bool enabled;
};

class DeviceNode {
public:
    virtual ~DeviceNode() = default;
    virtual NTSTATUS AddStatus() const = 0;  // what AddDevice returned
    virtual NTSTATUS Start() = 0;
    virtual NTSTATUS Stop() = 0;  // query-stop and stop
    // A system power query (the function driver sees the mapped device state and the action).
    virtual NTSTATUS QuerySystemPower(SYSTEM_POWER_STATE state, POWER_ACTION action) = 0;
    virtual NTSTATUS SetDevicePower(DEVICE_POWER_STATE state) = 0;
    virtual void SurpriseRemove() = 0;  // the device left the bus
    virtual NTSTATUS Remove() = 0;      // removal; fails while handles are open
    virtual DEVICE_POWER_STATE PowerState() const = 0;
    virtual PDEVICE_OBJECT Pdo() = 0;
    virtual PKSDEVICE KsDevice() = 0;  // null when the function driver is not a KS driver
    virtual std::vector<DeviceInterface> Interfaces() const = 0;
    // Opens the filter of the first enabled interface (of the category, when given) for `caller`.
    virtual NTSTATUS OpenFilter(std::unique_ptr<FileHandle>& handle, const GUID* category = nullptr,
                                const Caller& caller = Caller::Administrator()) = 0;
};

// One frame read from an output pin (IOCTL_KS_READ_STREAM); it completes when the driver has filled
// the frame. Destroying a pending read cancels it.
class StreamRead {
public:
    virtual ~StreamRead() = default;
    virtual bool Done() const = 0;
    virtual NTSTATUS Status() const = 0;           // STATUS_PENDING until done
    virtual std::vector<uint8_t> Data() const = 0;  // the bytes the driver put in the frame
    virtual void Cancel() = 0;
};

// An open file object on a device: a filter or a pin.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual IoResult DeviceIoControl(ULONG code, const void* input, ULONG inputLength, void* output,
                                     ULONG outputLength) = 0;
    // IOCTL_KS_PROPERTY with a request of any form (KSPROPERTY, KSP_NODE, KSP_PIN ...).
    virtual IoResult Property(const void* request, ULONG requestLength, void* data, ULONG dataLength) = 0;
    // The same with a KSPROPERTY, or a KSP_NODE when a node is given (the topology flag is added).
    virtual IoResult Property(const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                              std::optional<ULONG> node = std::nullopt) = 0;
    virtual IoResult Method(const void* request, ULONG requestLength, void* data, ULONG dataLength) = 0;
    virtual IoResult Method(const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                            std::optional<ULONG> node = std::nullopt) = 0;
    // Enables an event signalled on a kernel event object (KSEVENTF_EVENT_OBJECT); `data` identifies it.
    virtual IoResult EnableEvent(const GUID& set, ULONG id, KSEVENTDATA& data, PKEVENT event,
                                 std::optional<ULONG> node = std::nullopt) = 0;
    virtual IoResult DisableEvent(KSEVENTDATA& data) = 0;
    // Creates a pin of this filter (KSPIN_CONNECT with the standard interface and medium, and the format).
    virtual NTSTATUS CreatePin(ULONG pinId, const KSDATAFORMAT& format, std::unique_ptr<FileHandle>& pin) = 0;
    // Queues a read of one frame of `frameSize` bytes on this (output) pin.
    virtual NTSTATUS ReadStream(ULONG frameSize, std::unique_ptr<StreamRead>& read) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;  // KSPROPERTY_CONNECTION_STATE set
    virtual NTSTATUS GetState(KSSTATE& state) = 0;
    virtual NTSTATUS Close() = 0;  // IRP_MJ_CLOSE; also done by the destructor
    virtual PFILE_OBJECT FileObject() = 0;
};

}  // namespace ksim
