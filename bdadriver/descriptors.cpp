// The kernel-streaming descriptors of the BDA filter: device dispatch, two pins, three nodes.
#include "device.h"

namespace {

// {2BC59444-39D8-49CB-ADD5-AB91AA7247AE}
const GUID kFilterReferenceGuid = {0x2BC59444, 0x39D8, 0x49CB, {0xAD, 0xD5, 0xAB, 0x91, 0xAA, 0x72, 0x47, 0xAE}};
// {54B37042-5CED-48DD-BF4B-16FF7D6E8C81}
const GUID kAntennaPinCategory = {0x54B37042, 0x5CED, 0x48DD, {0xBF, 0x4B, 0x16, 0xFF, 0x7D, 0x6E, 0x8C, 0x81}};
// {FF7451BA-42F1-4A9E-9908-E12406A48D6D}
const GUID kTunerNodeName = {0xFF7451BA, 0x42F1, 0x4A9E, {0x99, 0x08, 0xE1, 0x24, 0x06, 0xA4, 0x8D, 0x6D}};
// {7969986E-A637-4E4E-8AC8-0BD9A02DFC1F}
const GUID kDemodulatorNodeName = {0x7969986E, 0xA637, 0x4E4E, {0x8A, 0xC8, 0x0B, 0xD9, 0xA0, 0x2D, 0xFC, 0x1F}};
// {F64D24E6-3EC7-40AF-B8D7-4B69EC843DCC}
const GUID kPidFilterNodeName = {0xF64D24E6, 0x3EC7, 0x40AF, {0xB8, 0xD7, 0x4B, 0x69, 0xEC, 0x84, 0x3D, 0xCC}};

// The entries are positional and follow KSDEVICE_DISPATCH; a NULL leaves that request to
// AVStream's default handling. DeviceAdd allocates the context the other entries work on, and
// DeviceRemove frees it.
const KSDEVICE_DISPATCH kDeviceDispatch = {
    DeviceAdd,              // Add
    DeviceStart,            // Start
    NULL,                   // PostStart
    NULL,                   // QueryStop
    NULL,                   // CancelStop
    NULL,                   // Stop
    NULL,                   // QueryRemove
    NULL,                   // CancelRemove
    DeviceRemove,           // Remove
    NULL,                   // QueryCapabilities
    DeviceSurpriseRemoval,  // SurpriseRemoval
    DeviceQueryPower,       // QueryPower
    DeviceSetPower,         // SetPower
    NULL,                   // QueryInterface
};

// The Process and Reset slots are NULL because data is handled per pin, by OutputPinProcess, and
// not for the filter as a whole.
const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, FilterClose, NULL, NULL};

const KSAUTOMATION_TABLE kEmptyAutomationTable = {};

// Create and Close can share one routine because both slots take a pin and an IRP. There is no
// Process entry, as the antenna pin carries a signal and no stream frames.
const KSPIN_DISPATCH kAntennaPinDispatch = {
    AntennaPinDispatch,        // Create
    AntennaPinDispatch,        // Close
    NULL,                      // Process
    NULL,                      // Reset
    NULL,                      // SetDataFormat
    AntennaPinSetDeviceState,  // SetDeviceState
    NULL,                      // Connect
    NULL,                      // Disconnect
    NULL,                      // Clock
    NULL,                      // Allocator
};

const KSPIN_DISPATCH kOutputPinDispatch = {
    OutputPinCreate,          // Create
    OutputPinClose,           // Close
    OutputPinProcess,         // Process
    NULL,                     // Reset
    NULL,                     // SetDataFormat
    OutputPinSetDeviceState,  // SetDeviceState
    NULL,                     // Connect
    NULL,                     // Disconnect
    NULL,                     // Clock
    NULL,                     // Allocator
};

const KS_DATARANGE_BDA_ANTENNA kAntennaRange = {{{
    sizeof(KS_DATARANGE_BDA_ANTENNA),  // FormatSize
    0,                                 // Flags
    0,                                 // SampleSize
    0,                                 // Reserved
    KSDATAFORMAT_TYPE_BDA_ANTENNA,
    KSDATAFORMAT_SUBTYPE_NONE,
    KSDATAFORMAT_SPECIFIER_NONE,
}}};

// FormatSize covers the whole structure, including the transport block after the common header.
// The frame is 210 packets of 188 bytes, 39480 in all.
const KS_DATARANGE_BDA_TRANSPORT kTransportRange = {
    {{
        sizeof(KS_DATARANGE_BDA_TRANSPORT),  // FormatSize
        0,                                   // Flags
        0,                                   // SampleSize
        0,                                   // Reserved
        KSDATAFORMAT_TYPE_STREAM,
        KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT,
        KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT,
    }},
    {
        188,                // physical packet
        STREAM_FRAME_SIZE,  // physical frame
        0,                  // frame alignment
        0,                  // average time per frame
    },
};

const PKSDATARANGE kAntennaRanges[] = {(PKSDATARANGE)&kAntennaRange};
const PKSDATARANGE kTransportRanges[] = {(PKSDATARANGE)&kTransportRange};

const KSPIN_INTERFACE kStreamingInterface = {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};

// Minimum and maximum frame size are the same, so an allocator following this framing hands out
// frames of exactly 39480 bytes, 16 of them, or 631680 bytes.
const KSALLOCATOR_FRAMING_EX kTransportFraming = {
    1,          // CountItems
    0,          // PinFlags
    {1, 1, 0},  // OutputCompression
    0,          // PinWeight
    {{
        KSMEMORY_TYPE_KERNEL_NONPAGED,
        GUID_NULL,                                // BusType
        0,                                        // MemoryFlags
        0,                                        // BusFlags
        KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY,   // Flags
        STREAM_FRAME_COUNT,                       // Frames
        {0},                                      // FileAlignment
        0,                                        // MemoryTypeWeight
        {0, 0xFFFFFFFF, 1},                       // PhysicalRange
        {{STREAM_FRAME_SIZE, STREAM_FRAME_SIZE, 1}, 0, 0},  // FramingRange
    }},
};

// Position is the pin ID: 0 is the antenna input, 1 the transport output, and kConnections and
// kPinPairings refer to pins by these numbers. Each pin allows one instance, and the output must
// exist for the filter to work. KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING keeps an arriving frame from
// starting OutputPinProcess by itself, so processing has to be triggered explicitly.
const KSPIN_DESCRIPTOR_EX kPinDescriptors[] = {
    {
        &kAntennaPinDispatch,
        &kEmptyAutomationTable,
        {
            0, NULL,  // interfaces
            0, NULL,  // mediums
            ARRAYSIZE(kAntennaRanges), kAntennaRanges,
            KSPIN_DATAFLOW_IN,
            KSPIN_COMMUNICATION_BOTH,
            &kAntennaPinCategory,
            &kAntennaPinCategory,
            {0},
        },
        KSPIN_FLAG_FIXED_FORMAT | KSPIN_FLAG_DO_NOT_USE_STANDARD_TRANSPORT |
            KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING,
        1,  // InstancesPossible
        0,  // InstancesNecessary
        NULL,
        AntennaPinIntersect,
    },
    {
        &kOutputPinDispatch,
        &kEmptyAutomationTable,
        {
            1, &kStreamingInterface,
            0, NULL,  // mediums
            ARRAYSIZE(kTransportRanges), kTransportRanges,
            KSPIN_DATAFLOW_OUT,
            KSPIN_COMMUNICATION_BOTH,
            &PINNAME_BDA_TRANSPORT,
            &PINNAME_BDA_TRANSPORT,
            {0},
        },
        KSPIN_FLAG_FIXED_FORMAT | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING,
        1,  // InstancesPossible
        1,  // InstancesNecessary
        &kTransportFraming,
        OutputPinIntersect,
    },
};

const GUID kFilterCategories[] = {KSCATEGORY_BDA_RECEIVER_COMPONENT, KSCATEGORY_BDA_NETWORK_TUNER};

// Position is the node ID used in kConnections: 0 tuner, 1 demodulator, 2 PID filter. Inserting a
// node in the middle would renumber the ones after it.
const KSNODE_DESCRIPTOR kNodeDescriptors[] = {
    {&TunerNodeAutomationTable, &KSNODE_BDA_RF_TUNER, &kTunerNodeName},
    {&DemodulatorNodeAutomationTable, &KSNODE_BDA_COFDM_DEMODULATOR, &kDemodulatorNodeName},
    {&PidFilterNodeAutomationTable, &KSNODE_BDA_PID_FILTER, &kPidFilterNodeName},
};

// Each row reads from node, from pin, to node, to pin; KSFILTER_NODE stands for the filter's own
// pins. On the nodes, pin 1 is the input and pin 0 the output. The rows lead from filter pin 0
// through nodes 0, 1 and 2 to filter pin 1.
const KSTOPOLOGY_CONNECTION kConnections[] = {
    {KSFILTER_NODE, 0, 0, 1},
    {0, 0, 1, 1},
    {1, 0, 2, 1},
    {2, 0, KSFILTER_NODE, 1},
};

// {00000000-0000-0000-0001-000000000000}
const KSCOMPONENTID kComponentId = {
    {0x00000000, 0x0000, 0x0000, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {}, {}, {}, 0, 0,
};

// The value is a row index into kConnections, where row 1 is {0, 0, 1, 1}; reordering that table
// would move the joint.
const ULONG kTopologyJoints[] = {1};  // tuner output to demodulator input

// Pairs input pin 0 with output pin 1; the four ones after them fix the relation at exactly one
// input per output and one output per input.
const BDA_PIN_PAIRING kPinPairings[] = {
    {0, 1, 1, 1, 1, 1, ARRAYSIZE(kTopologyJoints), kTopologyJoints},
};

}  // namespace

// No filter descriptors are listed here, because DeviceStart creates the filter factory itself
// through BdaCreateFilterFactory once the USB side is configured.
const KSDEVICE_DESCRIPTOR DeviceDescriptor = {&kDeviceDispatch, 0, NULL, 0, 0};

const KSFILTER_DESCRIPTOR FilterDescriptor = {
    &kFilterDispatch,
    &FilterAutomationTable,
    KSFILTER_DESCRIPTOR_VERSION,
    0,  // Flags
    &kFilterReferenceGuid,
    ARRAYSIZE(kPinDescriptors), sizeof(KSPIN_DESCRIPTOR_EX), kPinDescriptors,
    ARRAYSIZE(kFilterCategories), kFilterCategories,
    ARRAYSIZE(kNodeDescriptors), sizeof(KSNODE_DESCRIPTOR), kNodeDescriptors,
    ARRAYSIZE(kConnections), kConnections,
    &kComponentId,
};

// DeviceStart passes this template together with FilterDescriptor, which it also points to, so the
// initial filter and its template share one description.
const BDA_FILTER_TEMPLATE BdaFilterTemplate = {&FilterDescriptor, ARRAYSIZE(kPinPairings), kPinPairings};
