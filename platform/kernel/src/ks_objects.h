// The objects of the kernel-streaming class driver. Each begins with its public KS structure, so
// a PKSFILTER is the address of its Filter.
#pragma once

#include "ks_internal.h"

#include <bdasup.h>

#include <deque>
#include <memory>

struct _KSEVENT_ENTRY {
    PVOID Object;           // the filter or pin that owns the entry
    PKSEVENTDATA EventData; // the requester's event data: identifies the entry when it is disabled
    ULONG NotificationType;
    PKEVENT Event;
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    PFILE_OBJECT FileObject;
    ULONG NodeId;
    BOOLEAN OneShot;
};

namespace ksim::ks {

struct Device;
struct FilterFactory;
struct Filter;
struct Pin;

enum class Kind { Device, FilterFactory, Filter, Pin };

struct PinFactory {
    const KSPIN_DESCRIPTOR_EX* descriptor;
    ULONG bdaType;  // the template pin type the factory was made from
    ULONG instances = 0;
    bool deleted = false;
};

struct Device {
    KSDEVICE pub{};
    KMUTEX control;
    std::vector<std::unique_ptr<FilterFactory>> factories;
};

struct FilterFactory {
    KSFILTERFACTORY pub{};
    Device* device = nullptr;
    std::u16string referenceString;
    std::vector<std::u16string> links;
    const BDA_FILTER_TEMPLATE* bdaTemplate = nullptr;
    std::vector<Filter*> filters;
};

// What the BDA support library keeps per filter.
struct BdaFilterState {
    const BDA_FILTER_TEMPLATE* filterTemplate = nullptr;
    std::vector<std::pair<ULONG, ULONG>> topologies;  // input and output pin ids joined by BdaCreateTopology
    bool changesPending = false;
};

struct Filter {
    KSFILTER pub{};
    FilterFactory* factory = nullptr;
    KMUTEX control;
    std::vector<PinFactory> pinFactories;
    std::vector<Pin*> pins;
    std::vector<std::unique_ptr<KSEVENT_ENTRY>> events;
    std::unique_ptr<BdaFilterState> bda;
};

// A frame of an output pin's queue: one IOCTL_KS_READ_STREAM request, filled in kernel memory and
// copied to the requester when it completes.
struct Frame {
    PIRP irp = nullptr;
    PKSSTREAM_HEADER requesterHeader = nullptr;
    KSSTREAM_HEADER header{};
    std::vector<UCHAR> data;
    bool cancelled = false;  // cancelled while locked: completes when unlocked
};

struct Pin {
    KSPIN pub{};
    std::deque<std::unique_ptr<Frame>> frames;
    KSSTREAM_POINTER leading{};
    bool leadingLocked = false;
    Filter* filter = nullptr;
    PFILE_OBJECT file = nullptr;
    std::vector<uint64_t> format;  // the connection format, 8-byte aligned
    std::vector<std::unique_ptr<KSEVENT_ENTRY>> events;
};

PKMUTEX ControlMutexOf(void* object);

// Registry of live objects, so KsGetDevice and friends can tell what a pointer is.
void Register(void* object, Kind kind);
void Unregister(void* object);
Kind KindOf(const void* object);  // bug check for an unknown pointer

Device* DeviceOf(const void* object);
Filter* FilterOfIrp(PIRP irp);  // the filter of a filter or pin request, else null
Pin* PinOfIrp(PIRP irp);

// Object creation and removal (ks_filter.cpp).
NTSTATUS CreateFilter(FilterFactory& factory, PIRP irp);
NTSTATUS CreatePin(Filter& filter, PIRP irp);
void CloseFilter(Filter& filter, PIRP irp);
void ClosePin(Pin& pin, PIRP irp);
NTSTATUS SetPinState(Pin& pin, KSSTATE target);
void DeleteFactory(FilterFactory& factory);
void EnableInterfaces(FilterFactory& factory, bool enable);

// Streaming (ks_stream.cpp): queues a read on an output pin; flushes the queue (at STOP and close).
NTSTATUS QueueRead(Pin& pin, PIRP irp);
void FlushFrames(Pin& pin);

// Automation (ks_automation.cpp): dispatches IOCTL_KS_PROPERTY, _METHOD, _ENABLE_EVENT, _DISABLE_EVENT.
NTSTATUS DispatchAutomation(PIRP irp);

// The class driver's own sets (ks_standard_sets.cpp).
extern const KSAUTOMATION_TABLE kFilterStandardTable;
extern const KSAUTOMATION_TABLE kPinStandardTable;
extern const KSAUTOMATION_TABLE kBdaPinStandardTable;

bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b);

}  // namespace ksim::ks
