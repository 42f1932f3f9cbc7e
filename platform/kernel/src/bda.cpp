// The BDA support library: filter factories with their template, pin factories and topology made
// from the template, the template's answers (node and pin types, connections) and change sets.
#include "ks_objects.h"

namespace ksim::ks {
namespace {

Filter& FilterOf(PKSFILTER filter) { return *reinterpret_cast<Filter*>(filter); }

ULONG DataLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }

// A list of `count` items of `size` bytes; a zero-length buffer asks for the size.
NTSTATUS ReturnArray(PIRP irp, PVOID data, ULONG size, ULONG count, const void* items) {
    const ULONG needed = size * count;
    irp->IoStatus.Information = needed;
    if (DataLength(irp) == 0 && needed != 0) return STATUS_BUFFER_OVERFLOW;
    if (DataLength(irp) < needed) return STATUS_BUFFER_TOO_SMALL;
    if (needed != 0) std::memcpy(data, items, needed);
    return STATUS_SUCCESS;
}

// The template of a request's filter: the one BdaInitFilter set, else the factory's.
const BDA_FILTER_TEMPLATE* TemplateOf(PIRP irp) {
    Filter* filter = FilterOfIrp(irp);
    if (filter == nullptr) return nullptr;
    if (filter->bda && filter->bda->filterTemplate != nullptr) return filter->bda->filterTemplate;
    return filter->factory->bdaTemplate;
}

const KSNODE_DESCRIPTOR& NodeAt(const KSFILTER_DESCRIPTOR& d, ULONG i) {
    return *reinterpret_cast<const KSNODE_DESCRIPTOR*>(reinterpret_cast<const UCHAR*>(d.NodeDescriptors) +
                                                       size_t(i) * d.NodeDescriptorSize);
}

const KSPIN_DESCRIPTOR_EX* TemplatePin(const BDA_FILTER_TEMPLATE& t, ULONG type) {
    const KSFILTER_DESCRIPTOR& d = *t.pFilterDescriptor;
    if (type >= d.PinDescriptorsCount) return nullptr;
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(d.PinDescriptors) +
                                                        size_t(type) * d.PinDescriptorSize);
}
}  // namespace
}  // namespace ksim::ks

using namespace ksim::ks;

extern "C" {

NTSTATUS BdaCreateFilterFactoryEx(PKSDEVICE pKSDevice, const KSFILTER_DESCRIPTOR* pInitialFilterDescriptor,
                                  const BDA_FILTER_TEMPLATE* pBdaFilterTemplate, PKSFILTERFACTORY* ppKSFilterFactory) {
    if (pKSDevice == nullptr || pInitialFilterDescriptor == nullptr || pBdaFilterTemplate == nullptr)
        return STATUS_INVALID_PARAMETER;
    PKSFILTERFACTORY factory = nullptr;
    NTSTATUS status = KsCreateFilterFactory(pKSDevice->FunctionalDeviceObject, pInitialFilterDescriptor, nullptr,
                                            nullptr, 0, nullptr, nullptr, &factory);
    if (!NT_SUCCESS(status)) return status;
    reinterpret_cast<ksim::ks::FilterFactory*>(factory)->bdaTemplate = pBdaFilterTemplate;
    if (ppKSFilterFactory != nullptr) *ppKSFilterFactory = factory;
    return STATUS_SUCCESS;
}

NTSTATUS BdaCreateFilterFactory(PKSDEVICE pKSDevice, const KSFILTER_DESCRIPTOR* pInitialFilterDescriptor,
                                const BDA_FILTER_TEMPLATE* pBdaFilterTemplate) {
    return BdaCreateFilterFactoryEx(pKSDevice, pInitialFilterDescriptor, pBdaFilterTemplate, nullptr);
}

NTSTATUS BdaInitFilter(PKSFILTER pKSFilter, const BDA_FILTER_TEMPLATE* pBdaFilterTemplate) {
    Filter& filter = FilterOf(pKSFilter);
    const BDA_FILTER_TEMPLATE* filterTemplate =
        pBdaFilterTemplate != nullptr ? pBdaFilterTemplate : filter.factory->bdaTemplate;
    if (filterTemplate == nullptr || filterTemplate->pFilterDescriptor == nullptr) return STATUS_INVALID_PARAMETER;
    if (filter.bda) return STATUS_SUCCESS;
    auto state = std::make_unique<BdaFilterState>();
    state->filterTemplate = filterTemplate;
    filter.bda = std::move(state);
    return STATUS_SUCCESS;
}

NTSTATUS BdaUninitFilter(PKSFILTER pKSFilter) {
    FilterOf(pKSFilter).bda.reset();
    return STATUS_SUCCESS;
}

NTSTATUS BdaCreatePin(PKSFILTER pKSFilter, ULONG ulPinType, PULONG pulPinId) {
    Filter& filter = FilterOf(pKSFilter);
    if (!filter.bda || pulPinId == nullptr) return STATUS_INVALID_DEVICE_STATE;
    const KSPIN_DESCRIPTOR_EX* descriptor = TemplatePin(*filter.bda->filterTemplate, ulPinType);
    if (descriptor == nullptr) return STATUS_INVALID_PARAMETER;
    filter.pinFactories.push_back({descriptor, ulPinType});
    *pulPinId = ULONG(filter.pinFactories.size() - 1);
    return STATUS_SUCCESS;
}

NTSTATUS BdaDeletePin(PKSFILTER pKSFilter, PULONG pulPinId) {
    Filter& filter = FilterOf(pKSFilter);
    if (pulPinId == nullptr || *pulPinId >= filter.pinFactories.size()) return STATUS_INVALID_PARAMETER;
    PinFactory& factory = filter.pinFactories[*pulPinId];
    if (factory.instances != 0) return STATUS_DEVICE_BUSY;
    factory.deleted = true;
    return STATUS_SUCCESS;
}

// Joins an input and an output pin through the template's pin pairing of their types.
NTSTATUS BdaCreateTopology(PKSFILTER pKSFilter, ULONG InputPinId, ULONG OutputPinId) {
    Filter& filter = FilterOf(pKSFilter);
    if (!filter.bda) return STATUS_INVALID_DEVICE_STATE;
    auto& factories = filter.pinFactories;
    if (InputPinId >= factories.size() || OutputPinId >= factories.size() || factories[InputPinId].deleted ||
        factories[OutputPinId].deleted)
        return STATUS_INVALID_PARAMETER;
    const BDA_FILTER_TEMPLATE& t = *filter.bda->filterTemplate;
    for (ULONG i = 0; i < t.ulcPinPairs; ++i) {
        const BDA_PIN_PAIRING& pairing = t.pPinPairs[i];
        if (pairing.ulInputPin != factories[InputPinId].bdaType || pairing.ulOutputPin != factories[OutputPinId].bdaType)
            continue;
        auto& topologies = filter.bda->topologies;
        const auto pair = std::make_pair(InputPinId, OutputPinId);
        if (std::find(topologies.begin(), topologies.end(), pair) == topologies.end()) topologies.push_back(pair);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS BdaMethodCreatePin(PIRP pIrp, PKSMETHOD pKSMethod, PULONG pulPinFactoryID) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    NTSTATUS status = BdaCreatePin(&filter->pub, reinterpret_cast<PKSM_BDA_PIN>(pKSMethod)->PinType, pulPinFactoryID);
    if (NT_SUCCESS(status)) {
        filter->bda->changesPending = true;
        pIrp->IoStatus.Information = sizeof(ULONG);
    }
    return status;
}

NTSTATUS BdaMethodDeletePin(PIRP pIrp, PKSMETHOD pKSMethod, PVOID) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr || !filter->bda) return STATUS_INVALID_DEVICE_REQUEST;
    ULONG pinId = reinterpret_cast<PKSM_BDA_PIN>(pKSMethod)->PinId;
    NTSTATUS status = BdaDeletePin(&filter->pub, &pinId);
    if (NT_SUCCESS(status)) filter->bda->changesPending = true;
    return status;
}

NTSTATUS BdaMethodCreateTopology(PIRP pIrp, PKSMETHOD pKSMethod, PVOID) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    auto request = reinterpret_cast<PKSM_BDA_PIN_PAIR>(pKSMethod);
    NTSTATUS status = BdaCreateTopology(&filter->pub, request->InputPinId, request->OutputPinId);
    if (NT_SUCCESS(status)) filter->bda->changesPending = true;
    return status;
}

NTSTATUS BdaPropertyNodeTypes(PIRP pIrp, PKSPROPERTY, ULONG* pulProperty) {
    const BDA_FILTER_TEMPLATE* t = TemplateOf(pIrp);
    if (t == nullptr) return STATUS_INVALID_DEVICE_STATE;
    std::vector<ULONG> types(t->pFilterDescriptor->NodeDescriptorsCount);
    for (ULONG i = 0; i < types.size(); ++i) types[i] = i;
    return ReturnArray(pIrp, pulProperty, sizeof(ULONG), ULONG(types.size()), types.data());
}

NTSTATUS BdaPropertyPinTypes(PIRP pIrp, PKSPROPERTY, ULONG* pulProperty) {
    const BDA_FILTER_TEMPLATE* t = TemplateOf(pIrp);
    if (t == nullptr) return STATUS_INVALID_DEVICE_STATE;
    std::vector<ULONG> types(t->pFilterDescriptor->PinDescriptorsCount);
    for (ULONG i = 0; i < types.size(); ++i) types[i] = i;
    return ReturnArray(pIrp, pulProperty, sizeof(ULONG), ULONG(types.size()), types.data());
}

NTSTATUS BdaPropertyTemplateConnections(PIRP pIrp, PKSPROPERTY, PKSTOPOLOGY_CONNECTION pConnectionProperty) {
    const BDA_FILTER_TEMPLATE* t = TemplateOf(pIrp);
    if (t == nullptr) return STATUS_INVALID_DEVICE_STATE;
    return ReturnArray(pIrp, pConnectionProperty, sizeof(KSTOPOLOGY_CONNECTION), t->pFilterDescriptor->ConnectionsCount,
                       t->pFilterDescriptor->Connections);
}

NTSTATUS BdaPropertyNodeDescriptors(PIRP pIrp, PKSPROPERTY, BDANODE_DESCRIPTOR* pNodeDescriptorProperty) {
    const BDA_FILTER_TEMPLATE* t = TemplateOf(pIrp);
    if (t == nullptr) return STATUS_INVALID_DEVICE_STATE;
    const KSFILTER_DESCRIPTOR& d = *t->pFilterDescriptor;
    std::vector<BDANODE_DESCRIPTOR> nodes;
    for (ULONG i = 0; i < d.NodeDescriptorsCount; ++i) {
        const KSNODE_DESCRIPTOR& node = NodeAt(d, i);
        nodes.push_back({i, node.Type != nullptr ? *node.Type : GUID_NULL, node.Name != nullptr ? *node.Name : GUID_NULL});
    }
    return ReturnArray(pIrp, pNodeDescriptorProperty, sizeof(BDANODE_DESCRIPTOR), ULONG(nodes.size()), nodes.data());
}

NTSTATUS BdaPropertyGetPinControl(PIRP pIrp, PKSPROPERTY pKSProperty, ULONG* pulProperty) {
    Pin* pin = PinOfIrp(pIrp);
    if (pin == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    if (DataLength(pIrp) < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    switch (pKSProperty->Id) {
        case KSPROPERTY_BDA_PIN_ID: *pulProperty = pin->pub.Id; break;
        case KSPROPERTY_BDA_PIN_TYPE: *pulProperty = pin->filter->pinFactories[pin->pub.Id].bdaType; break;
        default: return STATUS_NOT_FOUND;
    }
    pIrp->IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
}

NTSTATUS BdaStartChanges(PIRP pIrp) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr || !filter->bda) return STATUS_INVALID_DEVICE_STATE;
    filter->bda->changesPending = false;
    return STATUS_SUCCESS;
}

// Pin and topology changes are made when they are requested, so a change set is always consistent.
NTSTATUS BdaCheckChanges(PIRP pIrp) {
    Filter* filter = FilterOfIrp(pIrp);
    return filter == nullptr || !filter->bda ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
}

NTSTATUS BdaCommitChanges(PIRP pIrp) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr || !filter->bda) return STATUS_INVALID_DEVICE_STATE;
    filter->bda->changesPending = false;
    return STATUS_SUCCESS;
}

NTSTATUS BdaGetChangeState(PIRP pIrp, PBDA_CHANGE_STATE pChangeState) {
    Filter* filter = FilterOfIrp(pIrp);
    if (filter == nullptr || !filter->bda || pChangeState == nullptr) return STATUS_INVALID_DEVICE_STATE;
    *pChangeState = filter->bda->changesPending ? BDA_CHANGES_PENDING : BDA_CHANGES_COMPLETE;
    return STATUS_SUCCESS;
}

// A node request must name a node of the filter's template.
NTSTATUS BdaValidateNodeProperty(PIRP pIrp, PKSPROPERTY pKSProperty) {
    const BDA_FILTER_TEMPLATE* t = TemplateOf(pIrp);
    if (t == nullptr) return STATUS_INVALID_DEVICE_STATE;
    if (!(pKSProperty->Flags & KSPROPERTY_TYPE_TOPOLOGY) ||
        IoGetCurrentIrpStackLocation(pIrp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSP_NODE))
        return STATUS_INVALID_PARAMETER;
    const ULONG node = reinterpret_cast<PKSP_NODE>(pKSProperty)->NodeId;
    return node < t->pFilterDescriptor->NodeDescriptorsCount ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST;
}
}
