// Property, method and event requests: the request is found in the automation tables of the object
// (or of the node a topology request names), sizes are checked against the item's minimums, and the
// handler runs on captured copies of the requester's buffers.
#include "ks_objects.h"

namespace ksim::ks {
namespace {

struct Target {
    std::vector<const KSAUTOMATION_TABLE*> tables;
    std::vector<std::unique_ptr<KSEVENT_ENTRY>>* events;
    PVOID object;
};

// The tables that answer a request: a topology request goes to its node, others to the object
// itself first and then to the class driver's own sets.
NTSTATUS FindTarget(PIRP irp, const KSIDENTIFIER& request, ULONG inputLength, ULONG topologyFlag, Target& target) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    void* object = file->FsContext;
    Filter* filter = KindOf(object) == Kind::Pin ? static_cast<Pin*>(object)->filter : static_cast<Filter*>(object);
    if (request.Flags & topologyFlag) {
        if (inputLength < sizeof(KSP_NODE)) return STATUS_INVALID_BUFFER_SIZE;
        const ULONG node = reinterpret_cast<const KSP_NODE&>(request).NodeId;
        const KSFILTER_DESCRIPTOR* descriptor = filter->pub.Descriptor;
        if (node >= descriptor->NodeDescriptorsCount) return STATUS_INVALID_DEVICE_REQUEST;
        auto nodeDescriptor = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
            reinterpret_cast<const UCHAR*>(descriptor->NodeDescriptors) + size_t(node) * descriptor->NodeDescriptorSize);
        target.tables = {nodeDescriptor->AutomationTable};
        target.events = &filter->events;
        target.object = &filter->pub;
        return STATUS_SUCCESS;
    }
    if (KindOf(object) == Kind::Pin) {
        auto pin = static_cast<Pin*>(object);
        target.tables = {pin->pub.Descriptor->AutomationTable, &kPinStandardTable};
        if (filter->bda) target.tables.push_back(&kBdaPinStandardTable);
        target.events = &pin->events;
        target.object = &pin->pub;
    } else {
        target.tables = {filter->pub.Descriptor->AutomationTable, &kFilterStandardTable};
        target.events = &filter->events;
        target.object = &filter->pub;
    }
    return STATUS_SUCCESS;
}

template <typename Item, typename Set>
const Item* FindItem(const std::vector<const KSAUTOMATION_TABLE*>& tables, const KSIDENTIFIER& request,
                     ULONG (KSAUTOMATION_TABLE::*setsCount), const Set* (KSAUTOMATION_TABLE::*sets),
                     ULONG (KSAUTOMATION_TABLE::*itemSize), ULONG (Set::*itemsCount), const Item* (Set::*items),
                     ULONG (Item::*itemId), const Set** foundSet = nullptr) {
    for (const KSAUTOMATION_TABLE* table : tables) {
        if (table == nullptr) continue;
        for (ULONG s = 0; s < table->*setsCount; ++s) {
            const Set& set = (table->*sets)[s];
            if (*set.Set != request.Set) continue;
            for (ULONG i = 0; i < set.*itemsCount; ++i) {
                auto item = reinterpret_cast<const Item*>(reinterpret_cast<const UCHAR*>(set.*items) +
                                                          size_t(i) * (table->*itemSize));
                if (item->*itemId != request.Id) continue;
                if (foundSet != nullptr) *foundSet = &set;
                return item;
            }
        }
    }
    return nullptr;
}

// The requester's buffers, copied into kernel memory the way the class driver captures them.
struct Captured {
    std::vector<uint64_t> request;
    std::vector<uint64_t> data;
    ULONG requestLength;
    ULONG dataLength;
    void* requester;  // the requester's data buffer
    PKSIDENTIFIER Request() { return reinterpret_cast<PKSIDENTIFIER>(request.data()); }
    void* Data() { return dataLength != 0 ? data.data() : nullptr; }
};

Captured Capture(PIRP irp, bool copyDataIn) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Captured c;
    c.requestLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    c.dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    c.requester = irp->UserBuffer;
    c.request.resize((c.requestLength + 7) / 8);
    if (c.requestLength != 0)
        std::memcpy(c.request.data(), stack->Parameters.DeviceIoControl.Type3InputBuffer, c.requestLength);
    c.data.resize((c.dataLength + 7) / 8);
    if (copyDataIn && c.dataLength != 0) std::memcpy(c.data.data(), c.requester, c.dataLength);
    irp->AssociatedIrp.SystemBuffer = c.Data();
    return c;
}

// A data buffer smaller than an item's minimum: a zero-length buffer asks for the size.
NTSTATUS TooSmall(PIRP irp, ULONG dataLength, ULONG needed) {
    irp->IoStatus.Information = needed;
    return dataLength == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
}

void CopyBack(PIRP irp, Captured& c, NTSTATUS status) {
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return;
    if (irp->IoStatus.Information > c.dataLength) {
        if (NT_SUCCESS(status))
            Stop(DRIVER_VERIFIER_DETECTED_VIOLATION, ULONG_PTR(irp), irp->IoStatus.Information,
                 "a handler returned more data than the buffer holds");
        return;
    }
    if (irp->IoStatus.Information != 0) std::memcpy(c.requester, c.data.data(), irp->IoStatus.Information);
}

NTSTATUS DispatchProperty(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
    const ULONG flags = static_cast<PKSPROPERTY>(stack->Parameters.DeviceIoControl.Type3InputBuffer)->Flags;
    const ULONG type = flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    Captured c = Capture(irp, type == KSPROPERTY_TYPE_SET);
    Target target;
    NTSTATUS status = FindTarget(irp, *c.Request(), c.requestLength, KSPROPERTY_TYPE_TOPOLOGY, target);
    if (!NT_SUCCESS(status)) return status;
    const KSPROPERTY_ITEM* item =
        FindItem<KSPROPERTY_ITEM, KSPROPERTY_SET>(target.tables, *c.Request(), &KSAUTOMATION_TABLE::PropertySetsCount,
                                                  &KSAUTOMATION_TABLE::PropertySets, &KSAUTOMATION_TABLE::PropertyItemSize,
                                                  &KSPROPERTY_SET::PropertiesCount, &KSPROPERTY_SET::PropertyItem,
                                                  &KSPROPERTY_ITEM::PropertyId);
    if (item == nullptr) return STATUS_NOT_FOUND;
    if (c.requestLength < item->MinProperty) return STATUS_INVALID_BUFFER_SIZE;
    KSPROPERTY_ITEM_IRP_STORAGE(irp) = item;
    irp->IoStatus.Information = 0;

    if (type == KSPROPERTY_TYPE_GET || type == KSPROPERTY_TYPE_SET) {
        PFNKSHANDLER handler = type == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
        if (handler == nullptr) return STATUS_NOT_FOUND;
        if (c.dataLength < item->MinData) return TooSmall(irp, c.dataLength, item->MinData);
        if (type == KSPROPERTY_TYPE_GET) irp->IoStatus.Information = item->MinData;
        status = handler(irp, c.Request(), c.Data());
        if (type == KSPROPERTY_TYPE_GET) CopyBack(irp, c, status);
        else irp->IoStatus.Information = 0;
        return status;
    }
    if (type == KSPROPERTY_TYPE_BASICSUPPORT) {
        if (item->SupportHandler != nullptr) {
            status = item->SupportHandler(irp, c.Request(), c.Data());
            CopyBack(irp, c, status);
            return status;
        }
        const ULONG access = KSPROPERTY_TYPE_BASICSUPPORT | (item->GetPropertyHandler ? KSPROPERTY_TYPE_GET : 0) |
                             (item->SetPropertyHandler ? KSPROPERTY_TYPE_SET : 0);
        if (c.dataLength >= sizeof(KSPROPERTY_DESCRIPTION)) {
            KSPROPERTY_DESCRIPTION description{};
            description.AccessFlags = access;
            description.DescriptionSize = sizeof description;
            std::memcpy(c.data.data(), &description, sizeof description);
            irp->IoStatus.Information = sizeof description;
        } else if (c.dataLength >= sizeof(ULONG)) {
            std::memcpy(c.data.data(), &access, sizeof access);
            irp->IoStatus.Information = sizeof access;
        } else {
            return TooSmall(irp, c.dataLength, sizeof(KSPROPERTY_DESCRIPTION));
        }
        CopyBack(irp, c, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    }
    if (type == KSPROPERTY_TYPE_SETSUPPORT)
        return item->SupportHandler != nullptr ? item->SupportHandler(irp, c.Request(), c.Data()) : STATUS_SUCCESS;
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS DispatchMethod(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSMETHOD)) return STATUS_INVALID_BUFFER_SIZE;
    Captured c = Capture(irp, true);
    Target target;
    NTSTATUS status = FindTarget(irp, *c.Request(), c.requestLength, KSMETHOD_TYPE_TOPOLOGY, target);
    if (!NT_SUCCESS(status)) return status;
    const KSMETHOD_ITEM* item =
        FindItem<KSMETHOD_ITEM, KSMETHOD_SET>(target.tables, *c.Request(), &KSAUTOMATION_TABLE::MethodSetsCount,
                                              &KSAUTOMATION_TABLE::MethodSets, &KSAUTOMATION_TABLE::MethodItemSize,
                                              &KSMETHOD_SET::MethodsCount, &KSMETHOD_SET::MethodItem,
                                              &KSMETHOD_ITEM::MethodId);
    if (item == nullptr || item->MethodHandler == nullptr) return STATUS_NOT_FOUND;
    KSMETHOD_ITEM_IRP_STORAGE(irp) = item;
    irp->IoStatus.Information = 0;
    const ULONG flags = c.Request()->Flags & ~KSMETHOD_TYPE_TOPOLOGY;
    if (flags & KSMETHOD_TYPE_BASICSUPPORT) {
        if (c.dataLength < sizeof(ULONG)) return TooSmall(irp, c.dataLength, sizeof(ULONG));
        std::memcpy(c.data.data(), &item->Flags, sizeof(ULONG));
        irp->IoStatus.Information = sizeof(ULONG);
        CopyBack(irp, c, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    }
    if (flags & KSMETHOD_TYPE_SETSUPPORT) return STATUS_SUCCESS;
    if (c.requestLength < item->MinMethod) return STATUS_INVALID_BUFFER_SIZE;
    if (c.dataLength < item->MinData) return TooSmall(irp, c.dataLength, item->MinData);
    const bool returnsData = (item->Flags & KSMETHOD_TYPE_READ) != 0;
    if (returnsData) irp->IoStatus.Information = item->MinData;
    status = item->MethodHandler(irp, c.Request(), c.Data());
    if (returnsData) CopyBack(irp, c, status);
    else irp->IoStatus.Information = 0;
    return status;
}

NTSTATUS EnableEvent(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSEVENT)) return STATUS_INVALID_BUFFER_SIZE;
    Captured c = Capture(irp, true);
    Target target;
    NTSTATUS status = FindTarget(irp, *c.Request(), c.requestLength, KSEVENT_TYPE_TOPOLOGY, target);
    if (!NT_SUCCESS(status)) return status;
    const KSEVENT_SET* set = nullptr;
    const KSEVENT_ITEM* item = FindItem<KSEVENT_ITEM, KSEVENT_SET>(
        target.tables, *c.Request(), &KSAUTOMATION_TABLE::EventSetsCount, &KSAUTOMATION_TABLE::EventSets,
        &KSAUTOMATION_TABLE::EventItemSize, &KSEVENT_SET::EventsCount, &KSEVENT_SET::EventItem, &KSEVENT_ITEM::EventId,
        &set);
    if (item == nullptr) return STATUS_NOT_FOUND;
    const ULONG flags = c.Request()->Flags & ~KSEVENT_TYPE_TOPOLOGY;
    if (flags & (KSEVENT_TYPE_BASICSUPPORT | KSEVENT_TYPE_SETSUPPORT))
        return item->SupportHandler != nullptr ? item->SupportHandler(irp, c.Request(), c.Data()) : STATUS_SUCCESS;
    if (!(flags & (KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT))) return STATUS_INVALID_PARAMETER;
    const ULONG needed = std::max<ULONG>(item->DataInput, sizeof(KSEVENTDATA));
    if (c.dataLength < needed) return STATUS_BUFFER_TOO_SMALL;
    auto data = static_cast<PKSEVENTDATA>(c.Data());
    // Kernel event objects are the notification this machine delivers.
    if (data->NotificationType != KSEVENTF_EVENT_OBJECT || data->EventObject.Event == nullptr)
        return STATUS_NOT_SUPPORTED;

    auto entry = std::make_unique<KSEVENT_ENTRY>();
    entry->Object = target.object;
    entry->EventData = static_cast<PKSEVENTDATA>(c.requester);
    entry->NotificationType = data->NotificationType;
    entry->Event = static_cast<PKEVENT>(data->EventObject.Event);
    entry->EventSet = set;
    entry->EventItem = item;
    entry->FileObject = stack->FileObject;
    entry->NodeId = (c.Request()->Flags & KSEVENT_TYPE_TOPOLOGY) ? reinterpret_cast<PKSE_NODE>(c.Request())->NodeId
                                                                   : KSFILTER_NODE;
    entry->OneShot = (flags & KSEVENT_TYPE_ONESHOT) != 0;
    if (item->AddHandler != nullptr) {
        status = item->AddHandler(irp, data, entry.get());
        if (!NT_SUCCESS(status)) return status;
    }
    target.events->push_back(std::move(entry));
    return STATUS_SUCCESS;
}

void EraseEntries(std::vector<std::unique_ptr<KSEVENT_ENTRY>>& events, PFILE_OBJECT file, PKSEVENTDATA data,
                  bool& found) {
    for (size_t i = 0; i < events.size();) {
        KSEVENT_ENTRY& entry = *events[i];
        if (entry.FileObject == file && (data == nullptr || entry.EventData == data)) {
            if (entry.EventItem->RemoveHandler != nullptr) entry.EventItem->RemoveHandler(file, &entry);
            events.erase(events.begin() + ptrdiff_t(i));
            found = true;
        } else {
            ++i;
        }
    }
}

NTSTATUS DisableEvent(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
    if (length != 0 && length < sizeof(KSEVENTDATA)) return STATUS_INVALID_BUFFER_SIZE;
    auto data = length != 0 ? static_cast<PKSEVENTDATA>(stack->Parameters.DeviceIoControl.Type3InputBuffer) : nullptr;
    Filter* filter = FilterOfIrp(irp);
    bool found = false;
    EraseEntries(filter->events, stack->FileObject, data, found);
    for (Pin* pin : filter->pins) EraseEntries(pin->events, stack->FileObject, data, found);
    return found || data == nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace

NTSTATUS DispatchAutomation(PIRP irp) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "a KS request");
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_KS_PROPERTY: return DispatchProperty(irp);
        case IOCTL_KS_METHOD: return DispatchMethod(irp);
        case IOCTL_KS_ENABLE_EVENT: return EnableEvent(irp);
        case IOCTL_KS_DISABLE_EVENT: return DisableEvent(irp);
        default: return STATUS_INVALID_DEVICE_REQUEST;
    }
}

}  // namespace ksim::ks
