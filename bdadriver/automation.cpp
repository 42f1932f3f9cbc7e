// The automation tables: the standard BDA sets on the three nodes, and on the filter the BDA
// methods with the vendor sets and event.
#include "device.h"

namespace {

#define SIZE_NODE_PROPERTY sizeof(KSP_NODE)  // 32
#define SIZE_FILTER_PROPERTY sizeof(KSPROPERTY)  // 24

#define LONG_PROPERTY(id, get, set) \
    DEFINE_KSPROPERTY_ITEM(id, get, SIZE_NODE_PROPERTY, sizeof(LONG), set, NULL, 0, NULL, NULL, 0)
#define GET_STORED(field) GetStoredProperty<&DeviceContext::field>
#define SET_STORED(field) SetStoredProperty<&DeviceContext::field>
#define SET_FEC_RATE(field) SetFecRateProperty<&DeviceContext::field>

DEFINE_KSPROPERTY_TABLE(kFrequencyFilterProperties){
    LONG_PROPERTY(KSPROPERTY_BDA_RF_TUNER_FREQUENCY, GET_STORED(frequencyKHz), SetFrequency),
    LONG_PROPERTY(KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, GET_STORED(frequencyMultiplier),
                  SetFrequencyMultiplier),
    LONG_PROPERTY(KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, GET_STORED(bandwidthMHz), SetBandwidth),
};

DEFINE_KSPROPERTY_TABLE(kTunerSignalProperties){
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_STRENGTH, GetSignalStrength, NULL),
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_PRESENT, GetSignalPresent, NULL),
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_QUALITY, GetSignalQuality, NULL),
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_LOCKED, GetSignalLocked, NULL),
};

DEFINE_KSPROPERTY_TABLE(kDemodulatorProperties){
    LONG_PROPERTY(KSPROPERTY_BDA_MODULATION_TYPE, GetModulation, SetModulation),
    LONG_PROPERTY(KSPROPERTY_BDA_INNER_FEC_TYPE, GetFecType, SetFecType),
    LONG_PROPERTY(KSPROPERTY_BDA_INNER_FEC_RATE, GET_STORED(innerFecRate), SET_FEC_RATE(innerFecRate)),
    LONG_PROPERTY(KSPROPERTY_BDA_OUTER_FEC_TYPE, GetFecType, SetFecType),
    LONG_PROPERTY(KSPROPERTY_BDA_OUTER_FEC_RATE, GET_STORED(outerFecRate), SET_FEC_RATE(outerFecRate)),
    LONG_PROPERTY(KSPROPERTY_BDA_SYMBOL_RATE, GET_STORED(symbolRate), SetSymbolRate),
    LONG_PROPERTY(KSPROPERTY_BDA_GUARD_INTERVAL, GET_STORED(guardInterval), SET_STORED(guardInterval)),
    LONG_PROPERTY(KSPROPERTY_BDA_TRANSMISSION_MODE, GET_STORED(transmissionMode), SET_STORED(transmissionMode)),
    LONG_PROPERTY(KSPROPERTY_BDA_SPECTRAL_INVERSION, GET_STORED(spectralInversion), SET_STORED(spectralInversion)),
};

DEFINE_KSPROPERTY_TABLE(kDemodulatorSignalProperties){
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_QUALITY, GetSignalQuality, NULL),
    LONG_PROPERTY(KSPROPERTY_BDA_SIGNAL_LOCKED, GetSignalLocked, NULL),
};

DEFINE_KSPROPERTY_TABLE(kPidFilterProperties){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_BDA_PIDFILTER_LIST_PIDS, ListPids, SIZE_NODE_PROPERTY, 0, NULL, NULL, 0, NULL,
                           NULL, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, NULL, SIZE_NODE_PROPERTY,
                           FIELD_OFFSET(BDA_PID_MAP, aulPIDs) + sizeof(ULONG), MapPids, NULL, 0, NULL, NULL, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, NULL, SIZE_NODE_PROPERTY,
                           FIELD_OFFSET(BDA_PID_UNMAP, aulPIDs) + sizeof(ULONG), UnmapPids, NULL, 0, NULL, NULL, 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kTunerPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaFrequencyFilter, SIZEOF_ARRAY(kFrequencyFilterProperties),
                          kFrequencyFilterProperties, 0, NULL),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaSignalStats, SIZEOF_ARRAY(kTunerSignalProperties), kTunerSignalProperties,
                          0, NULL),
};

DEFINE_KSPROPERTY_SET_TABLE(kDemodulatorPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaDigitalDemodulator, SIZEOF_ARRAY(kDemodulatorProperties),
                          kDemodulatorProperties, 0, NULL),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaSignalStats, SIZEOF_ARRAY(kDemodulatorSignalProperties),
                          kDemodulatorSignalProperties, 0, NULL),
};

DEFINE_KSPROPERTY_SET_TABLE(kPidFilterPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_BdaPIDFilter, SIZEOF_ARRAY(kPidFilterProperties), kPidFilterProperties, 0,
                          NULL),
};

// Filter: the vendor property sets.
DEFINE_KSPROPERTY_TABLE(kVendorI2cProperties){
    DEFINE_KSPROPERTY_ITEM(0, NULL, SIZE_FILTER_PROPERTY, 12, VendorI2cWrite, NULL, 0, NULL, NULL, 0),
    DEFINE_KSPROPERTY_ITEM(1, NULL, SIZE_FILTER_PROPERTY, 16, VendorI2cRead, NULL, 0, NULL, NULL, 0),
};

DEFINE_KSPROPERTY_TABLE(kVendorI2cDataProperties){
    DEFINE_KSPROPERTY_ITEM(9, VendorI2cReadData, SIZE_FILTER_PROPERTY, 8, NULL, NULL, 0, NULL, NULL, 0),
};

DEFINE_KSPROPERTY_TABLE(kVendorControlProperties){
    DEFINE_KSPROPERTY_ITEM(12, NULL, SIZE_FILTER_PROPERTY, VENDOR_CONTROL_SIZE, VendorControl, NULL, 0, NULL, NULL, 0),
};

DEFINE_KSPROPERTY_TABLE(kVendorStatusProperties){
    DEFINE_KSPROPERTY_ITEM(0, VendorStatus, SIZE_FILTER_PROPERTY, VENDOR_STATUS_SIZE, NULL, NULL, 0, NULL, NULL, 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kFilterPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_VendorI2C, SIZEOF_ARRAY(kVendorI2cProperties), kVendorI2cProperties, 0, NULL),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_VendorI2CData, SIZEOF_ARRAY(kVendorI2cDataProperties),
                          kVendorI2cDataProperties, 0, NULL),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_VendorControl, SIZEOF_ARRAY(kVendorControlProperties),
                          kVendorControlProperties, 0, NULL),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_VendorStatus, SIZEOF_ARRAY(kVendorStatusProperties),
                          kVendorStatusProperties, 0, NULL),
};

// Filter: the BDA methods.
DEFINE_KSMETHOD_TABLE(kDeviceConfigurationMethods){
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_CREATE_TOPOLOGY, KSMETHOD_TYPE_WRITE, BdaMethodCreateTopology,
                         sizeof(KSM_BDA_PIN_PAIR), 0, NULL),
};

DEFINE_KSMETHOD_TABLE(kChangeSyncMethods){
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_START_CHANGES, KSMETHOD_TYPE_NONE, StartChanges, sizeof(KSMETHOD), 0, NULL),
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_CHECK_CHANGES, KSMETHOD_TYPE_NONE, CheckChanges, sizeof(KSMETHOD), 0, NULL),
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_COMMIT_CHANGES, KSMETHOD_TYPE_NONE, CommitChanges, sizeof(KSMETHOD), 0, NULL),
    // The state is written into the data, so the data must hold it.
    DEFINE_KSMETHOD_ITEM(KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_READ, GetChangeState, sizeof(KSMETHOD),
                         sizeof(ULONG), NULL),
};

DEFINE_KSMETHOD_SET_TABLE(kFilterMethodSets){
    DEFINE_KSMETHOD_SET(&KSMETHODSETID_BdaDeviceConfiguration, SIZEOF_ARRAY(kDeviceConfigurationMethods),
                        kDeviceConfigurationMethods, 0, NULL),
    DEFINE_KSMETHOD_SET(&KSMETHODSETID_BdaChangeSync, SIZEOF_ARRAY(kChangeSyncMethods), kChangeSyncMethods, 0, NULL),
};

// Filter: the vendor event, signalled after a raw I2C read.
DEFINE_KSEVENT_TABLE(kVendorI2cReadEvents){
    DEFINE_KSEVENT_ITEM(0, 32, 0, NULL, NULL, NULL),
};

DEFINE_KSEVENT_SET_TABLE(kFilterEventSets){
    DEFINE_KSEVENT_SET(&KSEVENTSETID_VendorI2CRead, SIZEOF_ARRAY(kVendorI2cReadEvents), kVendorI2cReadEvents),
};

}  // namespace

DEFINE_KSAUTOMATION_TABLE(TunerNodeAutomationTable){
    DEFINE_KSAUTOMATION_PROPERTIES(kTunerPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(DemodulatorNodeAutomationTable){
    DEFINE_KSAUTOMATION_PROPERTIES(kDemodulatorPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(PidFilterNodeAutomationTable){
    DEFINE_KSAUTOMATION_PROPERTIES(kPidFilterPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(FilterAutomationTable){
    DEFINE_KSAUTOMATION_PROPERTIES(kFilterPropertySets),
    DEFINE_KSAUTOMATION_METHODS(kFilterMethodSets),
    DEFINE_KSAUTOMATION_EVENTS(kFilterEventSets),
};
