// The BDA support library: filter templates, pin and topology creation, and the default handlers
// of the BDA topology, pin-control, device-configuration and change-synchronisation sets.
#pragma once

#include <bdamedia.h>
#include <ks.h>

typedef struct _BDA_PIN_PAIRING {
    ULONG ulInputPin;
    ULONG ulOutputPin;
    ULONG ulcMaxInputsPerOutput;
    ULONG ulcMinInputsPerOutput;
    ULONG ulcMaxOutputsPerInput;
    ULONG ulcMinOutputsPerInput;
    ULONG ulcTopologyJoints;
    const ULONG* pTopologyJoints;
} BDA_PIN_PAIRING, *PBDA_PIN_PAIRING;

typedef struct _BDA_FILTER_TEMPLATE {
    const KSFILTER_DESCRIPTOR* pFilterDescriptor;
    ULONG ulcPinPairs;
    const BDA_PIN_PAIRING* pPinPairs;
} BDA_FILTER_TEMPLATE, *PBDA_FILTER_TEMPLATE;

extern "C" {
NTSTATUS BdaCreateFilterFactory(PKSDEVICE pKSDevice, const KSFILTER_DESCRIPTOR* pInitialFilterDescriptor,
                                const BDA_FILTER_TEMPLATE* pBdaFilterTemplate);
NTSTATUS BdaCreateFilterFactoryEx(PKSDEVICE pKSDevice, const KSFILTER_DESCRIPTOR* pInitialFilterDescriptor,
                                  const BDA_FILTER_TEMPLATE* pBdaFilterTemplate,
                                  PKSFILTERFACTORY* ppKSFilterFactory);
NTSTATUS BdaInitFilter(PKSFILTER pKSFilter, const BDA_FILTER_TEMPLATE* pBdaFilterTemplate);
NTSTATUS BdaUninitFilter(PKSFILTER pKSFilter);
NTSTATUS BdaCreatePin(PKSFILTER pKSFilter, ULONG ulPinType, PULONG pulPinId);
NTSTATUS BdaDeletePin(PKSFILTER pKSFilter, PULONG pulPinId);
NTSTATUS BdaCreateTopology(PKSFILTER pKSFilter, ULONG InputPinId, ULONG OutputPinId);

NTSTATUS BdaMethodCreatePin(PIRP pIrp, PKSMETHOD pKSMethod, PULONG pulPinFactoryID);
NTSTATUS BdaMethodDeletePin(PIRP pIrp, PKSMETHOD pKSMethod, PVOID pvIgnored);
NTSTATUS BdaMethodCreateTopology(PIRP pIrp, PKSMETHOD pKSMethod, PVOID pvIgnored);

NTSTATUS BdaPropertyNodeTypes(PIRP pIrp, PKSPROPERTY pKSProperty, ULONG* pulProperty);
NTSTATUS BdaPropertyPinTypes(PIRP pIrp, PKSPROPERTY pKSProperty, ULONG* pulProperty);
NTSTATUS BdaPropertyTemplateConnections(PIRP pIrp, PKSPROPERTY pKSProperty,
                                        PKSTOPOLOGY_CONNECTION pConnectionProperty);
NTSTATUS BdaPropertyNodeDescriptors(PIRP pIrp, PKSPROPERTY pKSProperty, BDANODE_DESCRIPTOR* pNodeDescriptorProperty);
NTSTATUS BdaPropertyGetPinControl(PIRP pIrp, PKSPROPERTY pKSProperty, ULONG* pulProperty);

NTSTATUS BdaStartChanges(PIRP pIrp);
NTSTATUS BdaCheckChanges(PIRP pIrp);
NTSTATUS BdaCommitChanges(PIRP pIrp);
NTSTATUS BdaGetChangeState(PIRP pIrp, PBDA_CHANGE_STATE pChangeState);
NTSTATUS BdaValidateNodeProperty(PIRP pIrp, PKSPROPERTY pKSProperty);
}
