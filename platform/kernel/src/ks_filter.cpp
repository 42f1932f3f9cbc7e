// Filter factories, filters and pins: creation through the descriptors' dispatch, closing, pin
// states and event generation.
#include "ks_objects.h"

namespace ksim::ks {
namespace {

// Holds an object's control mutex for a scope.
class ControlLock {
public:
    explicit ControlLock(PKMUTEX mutex) : mutex_(mutex) {
        KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~ControlLock() { KeReleaseMutex(mutex_, FALSE); }

private:
    PKMUTEX mutex_;
};

bool GuidMatches(const GUID& a, const GUID& b) {
    return a == b || a == KSDATAFORMAT_TYPE_WILDCARD || b == KSDATAFORMAT_TYPE_WILDCARD;
}

bool InterfaceAccepted(const KSPIN_DESCRIPTOR& descriptor, const KSPIN_INTERFACE& requested) {
    if (descriptor.InterfacesCount == 0)
        return requested.Set == KSINTERFACESETID_Standard && requested.Id == KSINTERFACE_STANDARD_STREAMING;
    for (ULONG i = 0; i < descriptor.InterfacesCount; ++i)
        if (descriptor.Interfaces[i].Set == requested.Set && descriptor.Interfaces[i].Id == requested.Id) return true;
    return false;
}

void RemoveEntries(std::vector<std::unique_ptr<KSEVENT_ENTRY>>& events) {
    for (auto& entry : events)
        if (entry->EventItem->RemoveHandler != nullptr) entry->EventItem->RemoveHandler(entry->FileObject, entry.get());
    events.clear();
}

void Generate(std::vector<std::unique_ptr<KSEVENT_ENTRY>>& events, const GUID* set, ULONG id,
              PFNKSGENERATEEVENTCALLBACK callback, PVOID context) {
    for (size_t i = 0; i < events.size();) {
        KSEVENT_ENTRY& entry = *events[i];
        const bool matches = (set == nullptr || *entry.EventSet->Set == *set) && entry.EventItem->EventId == id &&
                             (callback == nullptr || callback(context, &entry));
        if (matches) KeSetEvent(entry.Event, IO_NO_INCREMENT, FALSE);
        if (matches && entry.OneShot) events.erase(events.begin() + ptrdiff_t(i));
        else ++i;
    }
}
}  // namespace

bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b) {
    return GuidMatches(a.MajorFormat, b.MajorFormat) && GuidMatches(a.SubFormat, b.SubFormat) &&
           GuidMatches(a.Specifier, b.Specifier);
}

void EnableInterfaces(FilterFactory& factory, bool enable) {
    for (auto& link : factory.links) {
        UNICODE_STRING name{USHORT(link.size() * 2), USHORT(link.size() * 2), link.data()};
        IoSetDeviceInterfaceState(&name, enable);
    }
}

void DeleteFactory(FilterFactory& factory) {
    EnableInterfaces(factory, false);
    Unregister(&factory.pub);
    auto& factories = factory.device->factories;
    std::erase_if(factories, [&factory](const auto& f) { return f.get() == &factory; });
}

NTSTATUS CreateFilter(FilterFactory& factory, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    const KSFILTER_DESCRIPTOR* descriptor = factory.pub.FilterDescriptor;
    auto filter = std::make_unique<Filter>();
    filter->pub.Descriptor = descriptor;
    filter->pub.Context = factory.device->pub.Context;
    filter->factory = &factory;
    KeInitializeMutex(&filter->control, 0);
    for (ULONG i = 0; i < descriptor->PinDescriptorsCount; ++i) {
        auto pin = reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(descriptor->PinDescriptors) +
                                                                 size_t(i) * descriptor->PinDescriptorSize);
        filter->pinFactories.push_back({pin, i});
    }
    Register(&filter->pub, Kind::Filter);
    file->FsContext = &filter->pub;

    NTSTATUS status = STATUS_SUCCESS;
    if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Create != nullptr) {
        ControlLock lock(&filter->control);
        status = descriptor->Dispatch->Create(&filter->pub, irp);
    }
    if (!NT_SUCCESS(status)) {
        file->FsContext = nullptr;
        Unregister(&filter->pub);
        return status;
    }
    factory.filters.push_back(filter.release());
    return status;
}

void CloseFilter(Filter& filter, PIRP irp) {
    // Pins close before their filter, as when a process ends with both handles open.
    while (!filter.pins.empty()) ClosePin(*filter.pins.back(), irp);
    const KSFILTER_DESCRIPTOR* descriptor = filter.pub.Descriptor;
    if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Close != nullptr) {
        ControlLock lock(&filter.control);
        descriptor->Dispatch->Close(&filter.pub, irp);
    }
    RemoveEntries(filter.events);
    std::erase(filter.factory->filters, &filter);
    Unregister(&filter.pub);
    delete &filter;
}

NTSTATUS CreatePin(Filter& filter, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // The name holds the pin string, a separator, then KSPIN_CONNECT and the data format.
    const std::u16string prefix = std::u16string(KSSTRING_Pin) + u"\\";
    const size_t nameBytes = file->FileName.Length;
    const size_t prefixBytes = prefix.size() * sizeof(char16_t);
    if (nameBytes < prefixBytes + sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) ||
        Lower(std::u16string(file->FileName.Buffer, prefix.size())) != Lower(prefix))
        return STATUS_INVALID_PARAMETER;
    auto bytes = reinterpret_cast<const uint8_t*>(file->FileName.Buffer) + prefixBytes;
    KSPIN_CONNECT connect;
    std::memcpy(&connect, bytes, sizeof connect);
    KSDATAFORMAT header;
    std::memcpy(&header, bytes + sizeof connect, sizeof header);
    const size_t formatBytes = nameBytes - prefixBytes - sizeof connect;
    if (header.FormatSize < sizeof(KSDATAFORMAT) || header.FormatSize > formatBytes) return STATUS_INVALID_PARAMETER;

    if (connect.PinId >= filter.pinFactories.size() || filter.pinFactories[connect.PinId].deleted)
        return STATUS_INVALID_PARAMETER;
    PinFactory& factory = filter.pinFactories[connect.PinId];
    const KSPIN_DESCRIPTOR_EX& descriptor = *factory.descriptor;
    if (factory.instances >= descriptor.InstancesPossible) return STATUS_UNSUCCESSFUL;
    if (!InterfaceAccepted(descriptor.PinDescriptor, connect.Interface)) return STATUS_NO_MATCH;
    bool formatMatches = false;
    for (ULONG i = 0; i < descriptor.PinDescriptor.DataRangesCount && !formatMatches; ++i)
        formatMatches = RangesMatch(*descriptor.PinDescriptor.DataRanges[i], header);
    if (!formatMatches) return STATUS_NO_MATCH;

    auto pin = std::make_unique<Pin>();
    pin->filter = &filter;
    pin->file = file;
    pin->format.resize((header.FormatSize + 7) / 8);
    std::memcpy(pin->format.data(), bytes + sizeof connect, header.FormatSize);
    pin->pub.Descriptor = &descriptor;
    pin->pub.Context = filter.pub.Context;
    pin->pub.Id = connect.PinId;
    pin->pub.Communication = descriptor.PinDescriptor.Communication;
    pin->pub.ConnectionIsExternal = TRUE;
    pin->pub.ConnectionInterface = connect.Interface;
    pin->pub.ConnectionMedium = connect.Medium;
    pin->pub.ConnectionPriority = connect.Priority;
    pin->pub.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(pin->format.data());
    pin->pub.DataFlow = descriptor.PinDescriptor.DataFlow;
    pin->pub.DeviceState = KSSTATE_STOP;
    pin->pub.ClientState = KSSTATE_STOP;
    Register(&pin->pub, Kind::Pin);
    file->FsContext = &pin->pub;

    NTSTATUS status = STATUS_SUCCESS;
    if (descriptor.Dispatch != nullptr && descriptor.Dispatch->Create != nullptr) {
        ControlLock lock(&filter.control);
        status = descriptor.Dispatch->Create(&pin->pub, irp);
    }
    if (!NT_SUCCESS(status)) {
        file->FsContext = nullptr;
        Unregister(&pin->pub);
        return status;
    }
    factory.instances++;
    filter.pins.push_back(pin.release());
    return status;
}

void ClosePin(Pin& pin, PIRP irp) {
    SetPinState(pin, KSSTATE_STOP);
    FlushFrames(pin);
    const KSPIN_DESCRIPTOR_EX& descriptor = *pin.pub.Descriptor;
    if (descriptor.Dispatch != nullptr && descriptor.Dispatch->Close != nullptr) {
        ControlLock lock(&pin.filter->control);
        descriptor.Dispatch->Close(&pin.pub, irp);
    }
    RemoveEntries(pin.events);
    pin.file->FsContext = nullptr;
    Filter& filter = *pin.filter;
    filter.pinFactories[pin.pub.Id].instances--;
    std::erase(filter.pins, &pin);
    Unregister(&pin.pub);
    delete &pin;
}

// Walks the pin one state at a time (STOP, ACQUIRE, PAUSE, RUN) towards the target; a refused step
// leaves the pin in the last state it reached.
NTSTATUS SetPinState(Pin& pin, KSSTATE target) {
    if (target < KSSTATE_STOP || target > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    ControlLock lock(&pin.filter->control);
    pin.pub.ClientState = target;
    const KSPIN_DISPATCH* dispatch = pin.pub.Descriptor->Dispatch;
    while (pin.pub.DeviceState != target) {
        const KSSTATE from = pin.pub.DeviceState;
        const KSSTATE to = KSSTATE(from < target ? from + 1 : from - 1);
        if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
            NTSTATUS status = dispatch->SetDeviceState(&pin.pub, to, from);
            if (!NT_SUCCESS(status)) return status;
        }
        pin.pub.DeviceState = to;
        if (to == KSSTATE_STOP) FlushFrames(pin);
    }
    return STATUS_SUCCESS;
}

}  // namespace ksim::ks

using namespace ksim::ks;

extern "C" {

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PWSTR RefString,
                               PVOID, ULONG, PVOID, PVOID, PKSFILTERFACTORY* FilterFactory) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "KsCreateFilterFactory");
    PKSDEVICE ksDevice = DeviceOfFdo(DeviceObject);
    if (ksDevice == nullptr || Descriptor == nullptr) return STATUS_INVALID_PARAMETER;
    Device& device = *DeviceOf(ksDevice);
    auto factory = std::make_unique<ksim::ks::FilterFactory>();
    factory->pub.FilterDescriptor = Descriptor;
    factory->device = &device;
    if (RefString != nullptr) factory->referenceString = RefString;
    else if (Descriptor->ReferenceGuid != nullptr) factory->referenceString = ksim::GuidText(*Descriptor->ReferenceGuid);
    else factory->referenceString = u"GLOBAL";

    UNICODE_STRING reference{};
    reference.Buffer = factory->referenceString.data();
    reference.Length = reference.MaximumLength = USHORT(factory->referenceString.size() * 2);
    for (ULONG i = 0; i < Descriptor->CategoriesCount; ++i) {
        UNICODE_STRING link{};
        NTSTATUS status = IoRegisterDeviceInterface(device.pub.PhysicalDeviceObject, &Descriptor->Categories[i],
                                                    &reference, &link);
        if (!NT_SUCCESS(status)) return status;
        factory->links.push_back(ksim::FromUnicodeString(&link));
        RtlFreeUnicodeString(&link);
    }
    Register(&factory->pub, Kind::FilterFactory);
    if (device.pub.Started) EnableInterfaces(*factory, true);
    if (FilterFactory != nullptr) *FilterFactory = &factory->pub;
    device.factories.push_back(std::move(factory));
    return STATUS_SUCCESS;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState) {
    EnableInterfaces(*reinterpret_cast<ksim::ks::FilterFactory*>(FilterFactory), NewState != FALSE);
    return STATUS_SUCCESS;
}

VOID KsFilterGenerateEvents(PKSFILTER Filter, const GUID* EventSet, ULONG EventId, ULONG, PVOID,
                            PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
    Generate(reinterpret_cast<ksim::ks::Filter*>(Filter)->events, EventSet, EventId, CallBack, CallBackContext);
}

VOID KsPinGenerateEvents(PKSPIN Pin, const GUID* EventSet, ULONG EventId, ULONG, PVOID,
                         PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
    Generate(reinterpret_cast<ksim::ks::Pin*>(Pin)->events, EventSet, EventId, CallBack, CallBackContext);
}

ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId) {
    auto& factories = reinterpret_cast<ksim::ks::Filter*>(Filter)->pinFactories;
    return PinId < factories.size() ? factories[PinId].instances : 0;
}
}
