// The class driver's own property sets: pin factories and data intersection on filters, topology on
// filters, connection state and format on pins, BDA pin control on BDA pins.
#include "ks_objects.h"

#include <ksmedia.h>

namespace ksim::ks {
namespace {

ULONG DataLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }
ULONG RequestLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength; }

// The pin factory a KSP_PIN request names, or null.
PinFactory* PinFactoryOf(PIRP irp, PKSIDENTIFIER request) {
    Filter* filter = FilterOfIrp(irp);
    const ULONG id = reinterpret_cast<PKSP_PIN>(request)->PinId;
    if (filter == nullptr || id >= filter->pinFactories.size() || filter->pinFactories[id].deleted) return nullptr;
    return &filter->pinFactories[id];
}

template <typename T>
NTSTATUS Return(PIRP irp, PVOID data, const T& value) {
    std::memcpy(data, &value, sizeof value);
    irp->IoStatus.Information = sizeof value;
    return STATUS_SUCCESS;
}

// A KSMULTIPLE_ITEM with `count` items of `size` bytes from `items`; a zero-length buffer asks for the size.
NTSTATUS ReturnMultiple(PIRP irp, PVOID data, ULONG size, ULONG count, const void* items) {
    const ULONG needed = sizeof(KSMULTIPLE_ITEM) + size * count;
    irp->IoStatus.Information = needed;
    if (DataLength(irp) == 0) return STATUS_BUFFER_OVERFLOW;
    if (DataLength(irp) < needed) return STATUS_BUFFER_TOO_SMALL;
    KSMULTIPLE_ITEM header{needed, count};
    std::memcpy(data, &header, sizeof header);
    if (count != 0) std::memcpy(static_cast<UCHAR*>(data) + sizeof header, items, size_t(size) * count);
    return STATUS_SUCCESS;
}

NTSTATUS PinCount(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return Return(irp, data, ULONG(FilterOfIrp(irp)->pinFactories.size()));
}

NTSTATUS PinInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    return Return(irp, data, KSPIN_CINSTANCES{factory->descriptor->InstancesPossible, factory->instances});
}

NTSTATUS PinNecessaryInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    return Return(irp, data, factory->descriptor->InstancesNecessary);
}

NTSTATUS PinDataFlow(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    return Return(irp, data, factory->descriptor->PinDescriptor.DataFlow);
}

NTSTATUS PinCommunication(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    return Return(irp, data, factory->descriptor->PinDescriptor.Communication);
}

NTSTATUS PinCategory(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    if (factory->descriptor->PinDescriptor.Category == nullptr) return STATUS_NOT_FOUND;
    return Return(irp, data, *factory->descriptor->PinDescriptor.Category);
}

NTSTATUS PinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& pin = factory->descriptor->PinDescriptor;
    std::vector<UCHAR> ranges;
    for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
        const ULONG size = pin.DataRanges[i]->FormatSize;
        const size_t at = ranges.size();
        ranges.resize(at + ((size + 7) & ~7u));
        std::memcpy(ranges.data() + at, pin.DataRanges[i], size);
    }
    const ULONG needed = ULONG(sizeof(KSMULTIPLE_ITEM) + ranges.size());
    irp->IoStatus.Information = needed;
    if (DataLength(irp) == 0) return STATUS_BUFFER_OVERFLOW;
    if (DataLength(irp) < needed) return STATUS_BUFFER_TOO_SMALL;
    KSMULTIPLE_ITEM header{needed, pin.DataRangesCount};
    std::memcpy(data, &header, sizeof header);
    if (!ranges.empty()) std::memcpy(static_cast<UCHAR*>(data) + sizeof header, ranges.data(), ranges.size());
    return STATUS_SUCCESS;
}

// Offers each of the requester's ranges to the pin's intersect handler with every descriptor range
// it matches; the first answer other than STATUS_NO_MATCH is the result.
NTSTATUS PinDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinFactory* factory = PinFactoryOf(irp, request);
    if (factory == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG requestLength = RequestLength(irp);
    if (requestLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_BUFFER_SIZE;
    auto base = reinterpret_cast<UCHAR*>(request);
    KSMULTIPLE_ITEM multiple;
    std::memcpy(&multiple, base + sizeof(KSP_PIN), sizeof multiple);
    if (multiple.Size < sizeof multiple || multiple.Size > requestLength - sizeof(KSP_PIN)) return STATUS_INVALID_BUFFER_SIZE;

    const KSPIN_DESCRIPTOR_EX& descriptor = *factory->descriptor;
    const ULONG dataLength = DataLength(irp);
    auto position = base + sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    auto end = base + sizeof(KSP_PIN) + multiple.Size;
    for (ULONG r = 0; r < multiple.Count; ++r) {
        if (end - position < ptrdiff_t(sizeof(KSDATARANGE))) return STATUS_INVALID_BUFFER_SIZE;
        auto range = reinterpret_cast<PKSDATARANGE>(position);
        if (range->FormatSize < sizeof(KSDATARANGE) || range->FormatSize > ULONG(end - position))
            return STATUS_INVALID_BUFFER_SIZE;
        for (ULONG d = 0; d < descriptor.PinDescriptor.DataRangesCount; ++d) {
            PKSDATARANGE own = descriptor.PinDescriptor.DataRanges[d];
            if (!RangesMatch(*range, *own)) continue;
            ULONG size = 0;
            NTSTATUS status;
            if (descriptor.IntersectHandler != nullptr) {
                status = descriptor.IntersectHandler(&FilterOfIrp(irp)->pub, irp, reinterpret_cast<PKSP_PIN>(request),
                                                     range, own, dataLength, dataLength != 0 ? data : nullptr, &size);
            } else {
                size = own->FormatSize;
                status = dataLength == 0 ? STATUS_BUFFER_OVERFLOW
                         : dataLength < size ? STATUS_BUFFER_TOO_SMALL
                                             : (std::memcpy(data, own, size), STATUS_SUCCESS);
            }
            if (status == STATUS_NO_MATCH) continue;
            irp->IoStatus.Information = size;
            return status;
        }
        position += (range->FormatSize + 7) & ~7u;
    }
    return STATUS_NO_MATCH;
}

NTSTATUS TopologyCategories(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOfIrp(irp)->pub.Descriptor;
    return ReturnMultiple(irp, data, sizeof(GUID), d->CategoriesCount, d->Categories);
}

NTSTATUS TopologyNodes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOfIrp(irp)->pub.Descriptor;
    std::vector<GUID> types;
    for (ULONG i = 0; i < d->NodeDescriptorsCount; ++i)
        types.push_back(*reinterpret_cast<const KSNODE_DESCRIPTOR*>(reinterpret_cast<const UCHAR*>(d->NodeDescriptors) +
                                                                    size_t(i) * d->NodeDescriptorSize)->Type);
    return ReturnMultiple(irp, data, sizeof(GUID), ULONG(types.size()), types.data());
}

NTSTATUS TopologyConnections(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOfIrp(irp)->pub.Descriptor;
    return ReturnMultiple(irp, data, sizeof(KSTOPOLOGY_CONNECTION), d->ConnectionsCount, d->Connections);
}

NTSTATUS GetConnectionState(PIRP irp, PKSIDENTIFIER, PVOID data) { return Return(irp, data, PinOfIrp(irp)->pub.DeviceState); }

NTSTATUS SetConnectionState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    KSSTATE state;
    std::memcpy(&state, data, sizeof state);
    return SetPinState(*PinOfIrp(irp), state);
}

NTSTATUS GetConnectionFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PKSDATAFORMAT format = PinOfIrp(irp)->pub.ConnectionFormat;
    irp->IoStatus.Information = format->FormatSize;
    if (DataLength(irp) == 0) return STATUS_BUFFER_OVERFLOW;
    if (DataLength(irp) < format->FormatSize) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, format, format->FormatSize);
    return STATUS_SUCCESS;
}

#define GET_ITEM(id, handler, minProperty, minData) \
    DEFINE_KSPROPERTY_ITEM(id, handler, minProperty, minData, nullptr, nullptr, 0, nullptr, nullptr, 0)

const KSPROPERTY_ITEM kPinItems[] = {
    GET_ITEM(KSPROPERTY_PIN_CTYPES, PinCount, sizeof(KSPROPERTY), sizeof(ULONG)),
    GET_ITEM(KSPROPERTY_PIN_CINSTANCES, PinInstances, sizeof(KSP_PIN), sizeof(KSPIN_CINSTANCES)),
    GET_ITEM(KSPROPERTY_PIN_NECESSARYINSTANCES, PinNecessaryInstances, sizeof(KSP_PIN), sizeof(ULONG)),
    GET_ITEM(KSPROPERTY_PIN_DATAFLOW, PinDataFlow, sizeof(KSP_PIN), sizeof(KSPIN_DATAFLOW)),
    GET_ITEM(KSPROPERTY_PIN_COMMUNICATION, PinCommunication, sizeof(KSP_PIN), sizeof(KSPIN_COMMUNICATION)),
    GET_ITEM(KSPROPERTY_PIN_CATEGORY, PinCategory, sizeof(KSP_PIN), sizeof(GUID)),
    GET_ITEM(KSPROPERTY_PIN_DATARANGES, PinDataRanges, sizeof(KSP_PIN), 0),
    GET_ITEM(KSPROPERTY_PIN_DATAINTERSECTION, PinDataIntersection, sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), 0),
};

const KSPROPERTY_ITEM kTopologyItems[] = {
    GET_ITEM(KSPROPERTY_TOPOLOGY_CATEGORIES, TopologyCategories, sizeof(KSPROPERTY), 0),
    GET_ITEM(KSPROPERTY_TOPOLOGY_NODES, TopologyNodes, sizeof(KSPROPERTY), 0),
    GET_ITEM(KSPROPERTY_TOPOLOGY_CONNECTIONS, TopologyConnections, sizeof(KSPROPERTY), 0),
};

const KSPROPERTY_ITEM kConnectionItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_STATE, GetConnectionState, sizeof(KSPROPERTY), sizeof(KSSTATE),
                           SetConnectionState, nullptr, 0, nullptr, nullptr, 0),
    GET_ITEM(KSPROPERTY_CONNECTION_DATAFORMAT, GetConnectionFormat, sizeof(KSPROPERTY), 0),
};

const KSPROPERTY_ITEM kBdaPinControlItems[] = {
    GET_ITEM(KSPROPERTY_BDA_PIN_ID, BdaPropertyGetPinControl, sizeof(KSPROPERTY), sizeof(ULONG)),
    GET_ITEM(KSPROPERTY_BDA_PIN_TYPE, BdaPropertyGetPinControl, sizeof(KSPROPERTY), sizeof(ULONG)),
};

const KSPROPERTY_SET kFilterSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(kPinItems), kPinItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Topology, SIZEOF_ARRAY(kTopologyItems), kTopologyItems, 0, nullptr),
};
const KSPROPERTY_SET kPinSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Connection, SIZEOF_ARRAY(kConnectionItems), kConnectionItems, 0, nullptr),
};
const KSPROPERTY_SET kBdaPinSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaPinControl, SIZEOF_ARRAY(kBdaPinControlItems), kBdaPinControlItems, 0, nullptr),
};
}  // namespace

const KSAUTOMATION_TABLE kFilterStandardTable = {DEFINE_KSAUTOMATION_PROPERTIES(kFilterSets),
                                                 DEFINE_KSAUTOMATION_METHODS_NULL, DEFINE_KSAUTOMATION_EVENTS_NULL};
const KSAUTOMATION_TABLE kPinStandardTable = {DEFINE_KSAUTOMATION_PROPERTIES(kPinSets), DEFINE_KSAUTOMATION_METHODS_NULL,
                                              DEFINE_KSAUTOMATION_EVENTS_NULL};
const KSAUTOMATION_TABLE kBdaPinStandardTable = {DEFINE_KSAUTOMATION_PROPERTIES(kBdaPinSets),
                                                 DEFINE_KSAUTOMATION_METHODS_NULL, DEFINE_KSAUTOMATION_EVENTS_NULL};

}  // namespace ksim::ks
