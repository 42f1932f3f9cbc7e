// AVStream and the BDA support library, driven through the PnP manager and file handles with a
// small minidriver: device callbacks, filter and pin creation, automation dispatch with its size
// rules and node routing, data intersection, pin states, events and BDA topology.
#include "fake_usb_device.h"

#include <bdasup.h>
#include <ksim/kernel.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr ULONG kContextTag = ksim::Tag("Test");
constexpr GUID kTestSet = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kTestEvents = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// What the minidriver saw.
struct Seen {
    std::vector<std::string> calls;
    std::vector<std::pair<KSSTATE, KSSTATE>> transitions;
    std::vector<ULONG> intersectBufferSizes;
    bool failFilterCreate = false;
    std::optional<KSSTATE> refuse;
    PKSPIN pin = nullptr;
    ULONG frequency = 0;
};
Seen* g_seen = nullptr;

struct Context {
    ULONG value;
};

NTSTATUS Add(PKSDEVICE device) {
    g_seen->calls.push_back("Add");
    auto context = static_cast<Context*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Context), kContextTag));
    if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    context->value = 0;
    device->Context = context;
    return STATUS_SUCCESS;
}

extern const KSFILTER_DESCRIPTOR kFilter;
extern const BDA_FILTER_TEMPLATE kTemplate;

NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    g_seen->calls.push_back("Start");
    return BdaCreateFilterFactory(device, &kFilter, &kTemplate);
}
VOID Stop(PKSDEVICE, PIRP) { g_seen->calls.push_back("Stop"); }
VOID Remove(PKSDEVICE device, PIRP) {
    g_seen->calls.push_back("Remove");
    ExFreePoolWithTag(device->Context, kContextTag);
}
VOID SurpriseRemoval(PKSDEVICE, PIRP) { g_seen->calls.push_back("SurpriseRemoval"); }
NTSTATUS QueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE, SYSTEM_POWER_STATE, SYSTEM_POWER_STATE,
                    POWER_ACTION action) {
    g_seen->calls.push_back("QueryPower D" + std::to_string(int(to) - 1));
    return action == PowerActionHibernate ? STATUS_POWER_STATE_INVALID : STATUS_SUCCESS;
}
VOID SetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    g_seen->calls.push_back("SetPower D" + std::to_string(int(to) - 1) + " from D" + std::to_string(int(from) - 1));
}

NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp) {
    g_seen->calls.push_back("FilterCreate");
    if (KsGetFilterFromIrp(irp) != filter || KsGetDevice(filter)->Context == nullptr) return STATUS_UNSUCCESSFUL;
    if (g_seen->failFilterCreate) return STATUS_INSUFFICIENT_RESOURCES;
    return BdaInitFilter(filter, &kTemplate);
}
NTSTATUS FilterClose(PKSFILTER filter, PIRP) {
    g_seen->calls.push_back("FilterClose");
    return BdaUninitFilter(filter);
}

NTSTATUS PinCreate(PKSPIN pin, PIRP irp) {
    if (KsGetPinFromIrp(irp) != pin || KsPinGetParentFilter(pin) != KsGetFilterFromIrp(irp)) return STATUS_UNSUCCESSFUL;
    g_seen->pin = pin;
    return STATUS_SUCCESS;
}

NTSTATUS PinSetDeviceState(PKSPIN, KSSTATE to, KSSTATE from) {
    if (to == g_seen->refuse) return STATUS_UNSUCCESSFUL;
    g_seen->transitions.push_back({to, from});
    return STATUS_SUCCESS;
}

NTSTATUS Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE range, PKSDATARANGE, ULONG size, PVOID data, PULONG dataSize) {
    g_seen->intersectBufferSizes.push_back(size);
    *dataSize = sizeof(KS_DATARANGE_BDA_TRANSPORT);
    if (size < sizeof(KS_DATARANGE_BDA_TRANSPORT)) return STATUS_BUFFER_OVERFLOW;
    if (range->FormatSize < sizeof(KS_DATARANGE_BDA_TRANSPORT)) return STATUS_NO_MATCH;
    std::memcpy(data, range, sizeof(KS_DATARANGE_BDA_TRANSPORT));
    return STATUS_SUCCESS;
}

NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    *static_cast<PULONG>(data) = static_cast<Context*>(KsGetDevice(KsGetFilterFromIrp(irp))->Context)->value;
    return STATUS_SUCCESS;
}
NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    static_cast<Context*>(KsGetDevice(KsGetFilterFromIrp(irp))->Context)->value = *static_cast<PULONG>(data);
    KsFilterGenerateEvents(KsGetFilterFromIrp(irp), &kTestEvents, 0, 0, nullptr, nullptr, nullptr);
    return STATUS_SUCCESS;
}
NTSTATUS GetFrequency(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    NTSTATUS status = BdaValidateNodeProperty(irp, request);
    if (NT_SUCCESS(status)) *static_cast<PULONG>(data) = g_seen->frequency;
    return status;
}
NTSTATUS SetFrequency(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    NTSTATUS status = BdaValidateNodeProperty(irp, request);
    if (NT_SUCCESS(status)) g_seen->frequency = *static_cast<PULONG>(data);
    return status;
}
NTSTATUS GetChangeState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    BDA_CHANGE_STATE state;
    NTSTATUS status = BdaGetChangeState(irp, &state);
    if (NT_SUCCESS(status)) *static_cast<PULONG>(data) = state == BDA_CHANGES_PENDING;
    return status;
}
NTSTATUS StartChanges(PIRP irp, PKSIDENTIFIER, PVOID) { return BdaStartChanges(irp); }

const KSDEVICE_DISPATCH kDeviceDispatch = {Add,     Start,   nullptr,         nullptr,    nullptr,  Stop,    nullptr,
                                           nullptr, Remove,  nullptr,         SurpriseRemoval, QueryPower, SetPower, nullptr};
const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, 0, nullptr, 0, 0};
const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, FilterClose, nullptr, nullptr};
const KSPIN_DISPATCH kPinDispatch = {PinCreate, nullptr, nullptr, nullptr, nullptr, PinSetDeviceState, nullptr, nullptr,
                                     nullptr, nullptr};

const KS_DATARANGE_BDA_ANTENNA kAntennaRange = {{{sizeof(KS_DATARANGE_BDA_ANTENNA), 0, 0, 0,
                                                  STATICGUIDOF(KSDATAFORMAT_TYPE_BDA_ANTENNA),
                                                  STATICGUIDOF(KSDATAFORMAT_SUBTYPE_NONE),
                                                  STATICGUIDOF(KSDATAFORMAT_SPECIFIER_NONE)}}};
const KS_DATARANGE_BDA_TRANSPORT kTransportRange = {{{sizeof(KS_DATARANGE_BDA_TRANSPORT), 0, 0, 0,
                                                      STATICGUIDOF(KSDATAFORMAT_TYPE_STREAM),
                                                      STATICGUIDOF(KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT),
                                                      STATICGUIDOF(KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT)}},
                                                    {188, 39480, 0, 0}};
const PKSDATARANGE kAntennaRanges[] = {(PKSDATARANGE)&kAntennaRange};
const PKSDATARANGE kTransportRanges[] = {(PKSDATARANGE)&kTransportRange};

const KSPIN_DESCRIPTOR_EX kPins[] = {
    {&kPinDispatch, nullptr,
     {0, nullptr, 0, nullptr, 1, kAntennaRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_BOTH, nullptr, nullptr, {0}},
     KSPIN_FLAG_FIXED_FORMAT, 1, 0, nullptr, nullptr},
    {&kPinDispatch, nullptr,
     {0, nullptr, 0, nullptr, 1, kTransportRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_BOTH, &PINNAME_BDA_TRANSPORT,
      &PINNAME_BDA_TRANSPORT, {0}},
     KSPIN_FLAG_FIXED_FORMAT, 1, 1, nullptr, Intersect},
};

const KSPROPERTY_ITEM kFrequencyItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_BDA_RF_TUNER_FREQUENCY, GetFrequency, sizeof(KSP_NODE), sizeof(ULONG),
                           SetFrequency, nullptr, 0, nullptr, nullptr, 0)};
const KSPROPERTY_SET kNodeSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaFrequencyFilter, SIZEOF_ARRAY(kFrequencyItems), kFrequencyItems, 0, nullptr)};
const KSAUTOMATION_TABLE kNodeTable = {DEFINE_KSAUTOMATION_PROPERTIES(kNodeSets), DEFINE_KSAUTOMATION_METHODS_NULL,
                                       DEFINE_KSAUTOMATION_EVENTS_NULL};
const KSNODE_DESCRIPTOR kNodes[] = {DEFINE_NODE_DESCRIPTOR(&kNodeTable, &KSNODE_BDA_RF_TUNER, nullptr)};

const KSPROPERTY_ITEM kFilterItems[] = {
    DEFINE_KSPROPERTY_ITEM(0, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr, 0, nullptr, nullptr, 0)};
const KSPROPERTY_ITEM kTopologyItems[] = {DEFINE_KSPROPERTY_ITEM(KSPROPERTY_BDA_NODE_TYPES, BdaPropertyNodeTypes,
                                                                 sizeof(KSPROPERTY), 0, nullptr, nullptr, 0, nullptr,
                                                                 nullptr, 0)};
const KSPROPERTY_SET kFilterSets[] = {
    DEFINE_KSPROPERTY_SET(&kTestSet, SIZEOF_ARRAY(kFilterItems), kFilterItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaTopology, SIZEOF_ARRAY(kTopologyItems), kTopologyItems, 0, nullptr)};
const KSMETHOD_ITEM kConfigurationItems[] = {DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_CREATE_TOPOLOGY, KSMETHOD_TYPE_WRITE,
                                                                  BdaMethodCreateTopology, sizeof(KSM_BDA_PIN_PAIR),
                                                                  0, nullptr)};
const KSMETHOD_ITEM kChangeItems[] = {
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_START_CHANGES, KSMETHOD_TYPE_NONE, StartChanges, sizeof(KSMETHOD), 0, nullptr),
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_READ, GetChangeState, sizeof(KSMETHOD),
                         sizeof(ULONG), nullptr)};
const KSMETHOD_SET kFilterMethods[] = {
    DEFINE_KSMETHOD_SET(&KSMETHODSETID_BdaDeviceConfiguration, SIZEOF_ARRAY(kConfigurationItems), kConfigurationItems, 0,
                        nullptr),
    DEFINE_KSMETHOD_SET(&KSMETHODSETID_BdaChangeSync, SIZEOF_ARRAY(kChangeItems), kChangeItems, 0, nullptr)};
const KSEVENT_ITEM kEventItems[] = {DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr)};
const KSEVENT_SET kFilterEvents[] = {DEFINE_KSEVENT_SET(&kTestEvents, SIZEOF_ARRAY(kEventItems), kEventItems)};
const KSAUTOMATION_TABLE kFilterTable = {DEFINE_KSAUTOMATION_PROPERTIES(kFilterSets),
                                         DEFINE_KSAUTOMATION_METHODS(kFilterMethods),
                                         DEFINE_KSAUTOMATION_EVENTS(kFilterEvents)};

const GUID kCategories[] = {KSCATEGORY_BDA_RECEIVER_COMPONENT, KSCATEGORY_BDA_NETWORK_TUNER};
const KSTOPOLOGY_CONNECTION kConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
const GUID kReference = {0x2BC59444, 0x39D8, 0x49CB, {0xAD, 0xD5, 0xAB, 0x91, 0xAA, 0x72, 0x47, 0xAE}};

const KSFILTER_DESCRIPTOR kFilter = {&kFilterDispatch, &kFilterTable, KSFILTER_DESCRIPTOR_VERSION, 0, &kReference,
                                     DEFINE_KSFILTER_PIN_DESCRIPTORS(kPins), DEFINE_KSFILTER_CATEGORIES(kCategories),
                                     DEFINE_KSFILTER_NODE_DESCRIPTORS(kNodes), DEFINE_KSFILTER_CONNECTIONS(kConnections),
                                     nullptr};
const ULONG kJoints[] = {1};
const BDA_PIN_PAIRING kPairings[] = {{0, 1, 1, 1, 1, 1, SIZEOF_ARRAY(kJoints), kJoints}};
const BDA_FILTER_TEMPLATE kTemplate = {&kFilter, SIZEOF_ARRAY(kPairings), kPairings};

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING path) { return KsInitializeDriver(driver, path, &kDevice); }

class AvStream : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = &seen;
        driver = &kernel.LoadDriver(Entry, "testks");
        node = &kernel.PlugUsbDevice(usb, *driver);
        ASSERT_EQ(node->AddStatus(), STATUS_SUCCESS);
        ASSERT_EQ(node->Start(), STATUS_SUCCESS);
    }

    NTSTATUS OpenFilter() { return node->OpenFilter(filter, &KSCATEGORY_BDA_NETWORK_TUNER); }

    const KSDATAFORMAT& TransportFormat() const { return kTransportRange.DataRange; }  // 88 bytes follow

    Seen seen;
    ksim::Kernel kernel;
    FakeUsbDevice usb;
    ksim::Driver* driver = nullptr;
    ksim::DeviceNode* node = nullptr;
    std::unique_ptr<ksim::FileHandle> filter;
};

TEST_F(AvStream, DeviceLifeRunsTheCallbacksInOrderAndLeavesNoPool) {
    ASSERT_EQ(node->Interfaces().size(), 2u);
    EXPECT_TRUE(node->Interfaces()[0].enabled);
    EXPECT_NE(node->KsDevice(), nullptr);
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    EXPECT_EQ(node->Remove(), STATUS_DEVICE_BUSY);  // a handle is open
    filter.reset();
    EXPECT_EQ(node->QuerySystemPower(PowerSystemHibernate, PowerActionHibernate), STATUS_POWER_STATE_INVALID);
    EXPECT_EQ(node->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_TRUE(usb.suspended);
    EXPECT_EQ(node->SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    node->SurpriseRemove();
    EXPECT_EQ(OpenFilter(), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
    const std::vector<std::string> expected = {"Add",        "Start",         "FilterCreate",    "FilterClose",
                                               "QueryPower D3", "SetPower D3 from D0", "SetPower D0 from D3",
                                               "SurpriseRemoval", "Stop", "Remove"};
    EXPECT_EQ(seen.calls, expected);
    EXPECT_EQ(kernel.Pool().Outstanding(kContextTag), 0u);
    EXPECT_EQ(kernel.UnloadDriver(*driver), STATUS_SUCCESS);
}

TEST_F(AvStream, AFailedFilterCreateOpensNothing) {
    seen.failFilterCreate = true;
    EXPECT_EQ(OpenFilter(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(node->Remove(), STATUS_SUCCESS);  // nothing counted as open
}

struct PropertyCase {
    const char* what;
    ULONG id;
    ULONG flags;
    ULONG requestLength;
    ULONG node;
    ULONG dataLength;
    NTSTATUS status;
    ULONG_PTR information;
};

TEST_F(AvStream, PropertiesFollowTheItemsMinimumSizesAndNodeRouting) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    const ULONG get = KSPROPERTY_TYPE_GET, topology = KSPROPERTY_TYPE_TOPOLOGY;
    const PropertyCase cases[] = {
        {"node get", 0, get | topology, sizeof(KSP_NODE), 0, 4, STATUS_SUCCESS, 4},
        {"size query", 0, get | topology, sizeof(KSP_NODE), 0, 0, STATUS_BUFFER_OVERFLOW, 4},
        {"short buffer", 0, get | topology, sizeof(KSP_NODE), 0, 2, STATUS_BUFFER_TOO_SMALL, 4},
        {"request below minimum", 0, get | topology, sizeof(KSPROPERTY) + 4, 0, 4, STATUS_INVALID_BUFFER_SIZE, 0},
        {"no such node", 0, get | topology, sizeof(KSP_NODE), 5, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"node item asked of the filter", 0, get, sizeof(KSP_NODE), 0, 4, STATUS_NOT_FOUND, 0},
        {"unknown id", 9, get | topology, sizeof(KSP_NODE), 0, 4, STATUS_NOT_FOUND, 0},
    };
    for (const PropertyCase& c : cases) {
        KSP_NODE request{};
        request.Property.Set = KSPROPSETID_BdaFrequencyFilter;
        request.Property.Id = c.id;
        request.Property.Flags = c.flags;
        request.NodeId = c.node;
        ULONG data[2] = {};
        ksim::IoResult result = filter->Property(&request, c.requestLength, data, c.dataLength);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.information, c.information) << c.what;
    }
    ULONG frequency = 570000;
    EXPECT_EQ(filter->Property(KSPROPSETID_BdaFrequencyFilter, 0, KSPROPERTY_TYPE_SET, &frequency, 4, 0).status,
              STATUS_SUCCESS);
    EXPECT_EQ(seen.frequency, 570000u);
    ULONG access = 0;
    EXPECT_EQ(filter->Property(KSPROPSETID_BdaFrequencyFilter, 0, KSPROPERTY_TYPE_BASICSUPPORT, &access, 4, 0).status,
              STATUS_SUCCESS);
    EXPECT_EQ(access, ULONG(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET));
}

TEST_F(AvStream, EventsAreSignalledUntilDisabled) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KSEVENTDATA data;
    ASSERT_EQ(filter->EnableEvent(kTestEvents, 0, data, &event).status, STATUS_SUCCESS);
    ULONG value = 5;
    ASSERT_EQ(filter->Property(kTestSet, 0, KSPROPERTY_TYPE_SET, &value, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    KeClearEvent(&event);
    EXPECT_EQ(filter->DisableEvent(data).status, STATUS_SUCCESS);
    EXPECT_EQ(filter->Property(kTestSet, 0, KSPROPERTY_TYPE_SET, &value, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    EXPECT_EQ(filter->DisableEvent(data).status, STATUS_UNSUCCESSFUL);
}

TEST_F(AvStream, DataIntersectionPassesTheCallersBufferSize) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM items;
        KS_DATARANGE_BDA_TRANSPORT range;
    } request{};
    request.pin.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}}};
    request.pin.PinId = 1;
    request.items = {sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_BDA_TRANSPORT), 1};
    request.range = kTransportRange;
    KS_DATARANGE_BDA_TRANSPORT result{};

    ksim::IoResult query = filter->Property(&request, sizeof request, &result, 0);
    EXPECT_EQ(query.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(query.information, sizeof(KS_DATARANGE_BDA_TRANSPORT));
    ksim::IoResult full = filter->Property(&request, sizeof request, &result, sizeof result);
    EXPECT_EQ(full.status, STATUS_SUCCESS);
    EXPECT_EQ(result.BdaTransportInfo.ulcbPhyiscalFrame, 39480u);
    EXPECT_EQ(seen.intersectBufferSizes, (std::vector<ULONG>{0, sizeof result}));

    request.range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_BDA_ANTENNA;  // matches no range of pin 1
    EXPECT_EQ(filter->Property(&request, sizeof request, &result, sizeof result).status, STATUS_NO_MATCH);
    request.items.Size = 4000;  // claims more than was sent
    EXPECT_EQ(filter->Property(&request, sizeof request, &result, sizeof result).status, STATUS_INVALID_BUFFER_SIZE);
}

TEST_F(AvStream, PinStatesWalkOneStepAtATime) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    std::unique_ptr<ksim::FileHandle> pin;
    KSDATAFORMAT antenna = kAntennaRange.DataRange;
    EXPECT_EQ(filter->CreatePin(1, antenna, pin), STATUS_NO_MATCH);
    ASSERT_EQ(filter->CreatePin(1, TransportFormat(), pin), STATUS_SUCCESS);
    std::unique_ptr<ksim::FileHandle> second;
    EXPECT_EQ(filter->CreatePin(1, TransportFormat(), second), STATUS_UNSUCCESSFUL);  // one instance possible

    EXPECT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    using T = std::pair<KSSTATE, KSSTATE>;
    EXPECT_EQ(seen.transitions, (std::vector<T>{{KSSTATE_ACQUIRE, KSSTATE_STOP},
                                                {KSSTATE_PAUSE, KSSTATE_ACQUIRE},
                                                {KSSTATE_RUN, KSSTATE_PAUSE}}));
    seen.transitions.clear();
    seen.refuse = KSSTATE_ACQUIRE;
    EXPECT_EQ(pin->SetState(KSSTATE_STOP), STATUS_UNSUCCESSFUL);
    KSSTATE state;
    ASSERT_EQ(pin->GetState(state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_PAUSE);
    seen.refuse.reset();
    pin.reset();  // closing walks the rest of the way down
    EXPECT_EQ(seen.transitions, (std::vector<T>{{KSSTATE_PAUSE, KSSTATE_RUN}, {KSSTATE_ACQUIRE, KSSTATE_PAUSE},
                                                {KSSTATE_STOP, KSSTATE_ACQUIRE}}));
}

// Fills the frame at the leading edge with `bytes` bytes of `value`, as a stream completion does.
void Fill(ULONG bytes, UCHAR value, bool eject = false) {
    PKSSTREAM_POINTER pointer = KsPinGetLeadingEdgeStreamPointer(g_seen->pin, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(g_seen->pin, KSSTREAM_POINTER_STATE_LOCKED), nullptr);  // held
    std::memset(pointer->OffsetOut.Data, value, bytes);
    KsStreamPointerAdvanceOffsetsAndUnlock(pointer, 0, bytes, eject);
}

TEST_F(AvStream, ReadsQueueAsFramesThatCompleteWhenFull) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    std::unique_ptr<ksim::FileHandle> pin;
    ASSERT_EQ(filter->CreatePin(1, TransportFormat(), pin), STATUS_SUCCESS);
    std::unique_ptr<ksim::StreamRead> first, second;
    EXPECT_EQ(pin->ReadStream(10, first), STATUS_INVALID_DEVICE_STATE);  // stopped
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(pin->ReadStream(10, first), STATUS_PENDING);
    ASSERT_EQ(pin->ReadStream(10, second), STATUS_PENDING);

    Fill(4, 0xAA);
    EXPECT_FALSE(first->Done());
    PKSSTREAM_POINTER pointer = KsPinGetLeadingEdgeStreamPointer(g_seen->pin, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->OffsetOut.Remaining, 6u);
    EXPECT_THROW(KsStreamPointerAdvanceOffsetsAndUnlock(pointer, 0, 7, FALSE), ksim::BugCheck);
    KsStreamPointerUnlock(pointer, FALSE);
    Fill(6, 0xBB);
    ASSERT_TRUE(first->Done());
    EXPECT_EQ(first->Status(), STATUS_SUCCESS);
    EXPECT_EQ(first->Data(), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB}));

    Fill(3, 0x47, true);  // ejected before it is full
    EXPECT_EQ(second->Data(), (std::vector<uint8_t>{0x47, 0x47, 0x47}));

    std::unique_ptr<ksim::StreamRead> third;
    ASSERT_EQ(pin->ReadStream(10, third), STATUS_PENDING);
    ASSERT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(third->Status(), STATUS_CANCELLED);
    EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(g_seen->pin, KSSTREAM_POINTER_STATE_LOCKED), nullptr);

    ASSERT_EQ(pin->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    std::unique_ptr<ksim::StreamRead> fourth;
    ASSERT_EQ(pin->ReadStream(10, fourth), STATUS_PENDING);
    fourth->Cancel();
    EXPECT_EQ(fourth->Status(), STATUS_CANCELLED);
    EXPECT_EQ(kernel.LiveIrps(), 0u);
}

TEST_F(AvStream, BdaTemplateAnswersAndChangeSets) {
    ASSERT_EQ(OpenFilter(), STATUS_SUCCESS);
    ULONG types[4] = {};
    ksim::IoResult nodeTypes = filter->Property(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_TYPES, KSPROPERTY_TYPE_GET,
                                                types, sizeof types);
    EXPECT_EQ(nodeTypes.status, STATUS_SUCCESS);
    EXPECT_EQ(nodeTypes.information, sizeof(ULONG));

    ULONG pending = 7;
    EXPECT_EQ(filter->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_SEND, &pending, 4)
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(pending, 0u);
    KSM_BDA_PIN_PAIR pair{};
    pair.Method = {{{KSMETHODSETID_BdaDeviceConfiguration, KSMETHOD_BDA_CREATE_TOPOLOGY, KSMETHOD_TYPE_SEND}}};
    pair.InputPinId = 0;
    pair.OutputPinId = 1;
    EXPECT_EQ(filter->Method(&pair, sizeof pair, nullptr, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(filter->Method(&pair, sizeof(KSMETHOD), nullptr, 0).status, STATUS_INVALID_BUFFER_SIZE);
    filter->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_SEND, &pending, 4);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(filter->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_START_CHANGES, KSMETHOD_TYPE_SEND, nullptr, 0)
                  .status,
              STATUS_SUCCESS);
    filter->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_SEND, &pending, 4);
    EXPECT_EQ(pending, 0u);

    std::unique_ptr<ksim::FileHandle> pin;
    ASSERT_EQ(filter->CreatePin(1, TransportFormat(), pin), STATUS_SUCCESS);
    ULONG pinType = 9;
    EXPECT_EQ(pin->Property(KSPROPSETID_BdaPinControl, KSPROPERTY_BDA_PIN_TYPE, KSPROPERTY_TYPE_GET, &pinType, 4).status,
              STATUS_SUCCESS);
    EXPECT_EQ(pinType, 1u);
}

}  // namespace
