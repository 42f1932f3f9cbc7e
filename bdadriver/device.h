// ntrbda2: the per-device context and the routines of the driver, grouped by prefix.
#pragma once

#include <wdm.h>
#include <ks.h>
#include <ksmedia.h>
#include <bdatypes.h>
#include <bdamedia.h>
#include <bdasup.h>
#include <usb.h>
#include <usbdi.h>
#include <usbdlib.h>

// Pool tags, little-endian four-character constants.
#define NTRB_POOL_TAG 0x4252544E  // 'NTRB'
// Memory has to be freed with the tag it was allocated with: the device context carries
// NTRB_POOL_TAG, the buffers from AllocateZeroed carry this one.
#define WDM_POOL_TAG 0x206D6457   // 'Wdm '

// Sets the frame size offered on the output pin, the allocator framing and the stride of
// streamBuffers together, so they cannot drift apart.
#define STREAM_FRAME_SIZE 39480  // 210 transport packets
#define STREAM_FRAME_COUNT 16
// A stream read ends on a whole USB packet and holds whole transport packets: 128 transport packets
// are 47 high-speed packets of 512 bytes, 16 are 47 full-speed packets of 64 bytes. A read that
// ended inside a USB packet would make the device overrun the buffer.
#define STREAM_READ_LENGTH_HIGH_SPEED 24064
// Both read lengths are smaller than STREAM_FRAME_SIZE, so either one fits in a single frame of
// streamBuffers.
#define STREAM_READ_LENGTH_FULL_SPEED 3008

// In bytes, and also the stride of streamUrbs: slot 3 starts at byte 384. An URB built in a slot
// has to fit in this size.
#define COMMAND_URB_SIZE 128
#define STAGING_BUFFER_SIZE 100
#define READ_STAGING_SIZE 512  // every read is staged, so a failed one leaves the caller's buffer alone
#define COMMAND_BUFFER_SIZE 72
#define I2C_READ_BUFFER_SIZE 512
#define PID_SLOT_COUNT 32
// Lies above PID_MAX, the largest 13-bit PID, so it cannot be mistaken for a real one.
#define PID_SLOT_FREE 0xFFFF
#define PID_REGISTER_FIRST 0x00D4
#define PID_MAX 0x1FFF
#define EEPROM_SIZE 128
#define BANDWIDTH_MIN_MHZ 5  // the channel bandwidths the demodulator's tables hold
#define BANDWIDTH_MAX_MHZ 8

// Bridge command codes.
#define BRIDGE_CMD_I2C_READ 2
#define BRIDGE_CMD_I2C_WRITE 3
#define BRIDGE_CMD_I2C_RECOVER 6
#define BRIDGE_CMD_POWER 7
#define BRIDGE_CMD_SUSPEND_A 8
#define BRIDGE_CMD_SUSPEND_B 9

// Board configuration words.
#define BOARD_DEMOD_COUNT 0
#define BOARD_DEMOD_ADDRESS 1  // words 1-6
#define BOARD_TUNER_ADDRESS 7
#define BOARD_REG111_VALUE 8
#define BOARD_CLOCK_SET 9
#define BOARD_CONFIG 10
#define BOARD_COEFF_REWRITE 11
#define BOARD_OUTPUT_BIT5 12
#define BOARD_CHAIN 13
#define BOARD_TS_MODE 14
#define BOARD_IF1_OFFSET 15  // low byte, signed MHz
// The addresses fill words 1 to 6; a seventh would run into BOARD_TUNER_ADDRESS in word 7.
#define BOARD_MAX_DEMODS 6

// Indexed by the BOARD_ constants, whose highest is 15. ConfigureBoard copies in the fixed words
// first, then may replace BOARD_CONFIG and BOARD_IF1_OFFSET from the EEPROM.
struct BoardConfig {
    USHORT word[16];
};

// One USB device: descriptors, the selected interface and the pipe indexes.
struct UsbTransport {
    USBD_CONFIGURATION_HANDLE configurationHandle;
    PUSB_CONFIGURATION_DESCRIPTOR configDescriptor;
    PUSB_DEVICE_DESCRIPTOR deviceDescriptor;
    PUSBD_INTERFACE_INFORMATION interfaceInfo;
    // Signed so that -1 can mean not found, for this and the next two; 0 is a usable index.
    LONG commandPipe;
    LONG responsePipe;
    LONG streamPipe;
    ULONG streamReadLength;
};

// The parsed EEPROM; the string and raw copies are pool allocations owned by the record.
struct AdapterEepromInfo {
    UCHAR formatVersion;
    USHORT vendorId;
    USHORT productId;
    USHORT release;
    // Each string length describes the pointer that follows it, and rawCount does the same for
    // raw.
    ULONG string1Length;
    PUCHAR string1;
    ULONG string2Length;
    PUCHAR string2;
    ULONG serialNumber;
    ULONG string4Length;
    PUCHAR string4;
    ULONG string5Length;
    PUCHAR string5;
    UCHAR tailBytes[3];
    USHORT tailWord;
    UCHAR tailPair[2];
    UCHAR tailByte;
    // Becomes the BOARD_CONFIG word when it is below 20; a larger value leaves the fixed 17 in
    // place.
    UCHAR configByte;
    ULONG rawCount;
    PUCHAR raw;
    CHAR if1OffsetMHz;
};

#define RF_TUNER_REGISTER_COUNT 18
#define RF_TUNER_ZONE_COUNT 20
#define RF_TUNER_BAND_COUNT 10

struct RfTunerZone {
    ULONG low;
    ULONG high;
};

struct RfTunerState {
    RfTunerState* self;
    PKSDEVICE device;
    ULONG address;
    ULONG step;
    ULONG rf;
    ULONG lo1;
    ULONG if1Centre;
    ULONG if1;
    ULONG if1Window;
    ULONG lo2;
    ULONG if2;
    ULONG channelWidth;
    ULONG lo1Step;
    ULONG lo2Step;
    ULONG lo1SpurWidth;
    ULONG lo2SpurWidth;
    ULONG dcWindow;
    ULONG maxHarmonic;
    ULONG zoneCount;
    RfTunerZone zones[RF_TUNER_ZONE_COUNT];
    ULONG registerCount;
    UCHAR image[RF_TUNER_REGISTER_COUNT];
    ULONG bandEdges[RF_TUNER_BAND_COUNT];
    UCHAR scratch[RF_TUNER_REGISTER_COUNT + 1];  // command and answer bytes
};

struct TuneRequest {
    ULONG frequencyKHz;
    SHORT bandwidthMHz;
    SHORT fftMode;
    SHORT guard;
    SHORT spectrumFlag;
    SHORT constellation;
    SHORT hierarchical;
    SHORT priority;
    SHORT alpha;
    SHORT hpCodeRate;
    SHORT lpCodeRate;
};

// One stream read in flight: its IRP, URB slot and bounce buffer. Linked into pendingReads.
struct StreamRead {
    // Self-linking makes removing the entry a second time harmless: RemoveEntryList on such an
    // entry only rewrites its own pointers.
    LIST_ENTRY link;  // points at itself while off the list
    PKSDEVICE device;
    PIRP irp;
    // Index into streamUrbs, urbBusy and streamReads. Kept apart from bufferSlot, so the two may
    // differ for one read.
    ULONG urbSlot;
    ULONG bufferSlot;
    // The canceller's hold keeps the record and its IRP in place if the read completes while the
    // cancel call is still running.
    LONG holders;  // the request in flight, plus a canceller while it cancels
};

// Lives in nonpaged pool from DeviceAdd to DeviceRemove and is reached through device->Context.
// DeviceAdd zeroes it, then sets up the event, list head, mutex and spin locks; a new field whose
// start value is not zero needs its own initialisation there.
struct DeviceContext {
    UsbTransport* usb;
    KEVENT syncEvent;
    ULONG configured;
    LIST_ENTRY pendingReads;
    KSPIN_LOCK pendingLock;
    PKSPIN outputPin;
    // KSSTATE_STOP is 0, so the zeroed context starts out stopped.
    ULONG pinState;  // KSSTATE
    BoardConfig board;
    PUCHAR i2cReadBuffer;
    ULONG i2cReadLength;
    KSPIN_LOCK i2cReadLock;  // guards i2cReadBuffer and i2cReadLength together
    // Stored as LONG because GetStored and SetStored reach a value through a LONG DeviceContext::*
    // pointer; a field of another type could not use them.
    LONG frequencyKHz;
    LONG frequencyMultiplier;
    LONG bandwidthMHz;
    // NULL after DeviceAdd, although the storage in rfTunerState exists from the start.
    RfTunerState* rfTuner;
    LONG innerFecRate;
    LONG outerFecRate;
    LONG modulation;
    LONG transmissionMode;
    LONG guardInterval;
    LONG spectralInversion;
    SHORT offsetAccumulator;
    SHORT firstPowerUpDone;
    LONG symbolRate;
    // 0 is itself a valid PID, so a zeroed slot is not an empty one; an empty slot holds
    // PID_SLOT_FREE.
    ULONG pidSlots[PID_SLOT_COUNT];
    AdapterEepromInfo* eeprom;
    UCHAR eepromImage[EEPROM_SIZE];
    TuneRequest tuneRequest;
    SHORT gainWords[5];
    LONG openCount;
    UCHAR gone;
    // When this is 1, DeviceQueryPower refuses hibernation while the pin is running or paused.
    UCHAR checkA2Failed;
    // A mutex, since a holder may block while it waits for a transfer, which a spin lock would
    // forbid.
    KMUTEX commandMutex;
    UCHAR commandBuffer[COMMAND_BUFFER_SIZE];
    KSPIN_LOCK completionLock;
    // One field for the whole device, so its value counts only while completionLock is held.
    KIRQL completionIrql;
    RfTunerState rfTunerState;
    // Transfer resources, allocated for this device at Add.
    PURB commandUrb;
    // Frame n starts at n * 39480, so frame 2 at byte 78960. DeviceRemove sets this and the next
    // three pointers to NULL, leaving the memory allocated, if a read is still pending.
    PUCHAR streamBuffers;  // STREAM_FRAME_COUNT frames of STREAM_FRAME_SIZE bytes
    PUCHAR bufferBusy;     // STREAM_FRAME_COUNT flags
    PUCHAR streamUrbs;     // STREAM_FRAME_COUNT URBs of COMMAND_URB_SIZE bytes
    PUCHAR urbBusy;        // STREAM_FRAME_COUNT flags
    PUCHAR writeStaging;   // STAGING_BUFFER_SIZE bytes
    PUCHAR readStaging;    // READ_STAGING_SIZE bytes
    // State kept per device rather than driver-wide.
    USHORT previousReg506;
    UCHAR noDemodulator;
    UCHAR offRaster;
    UCHAR filterFactoryCreated;
    ULONG pidRegistersWritten;  // PID registers the last RUN filled
    StreamRead streamReads[STREAM_FRAME_COUNT];  // one per stream URB slot
};

// Driver entry (driver.cpp)
extern LONG g_DefaultBandwidthMHz;
LONG ReadBandwidthSetting(PUNICODE_STRING registryPath);

// Kernel-streaming descriptors (descriptors.cpp)
extern const KSDEVICE_DESCRIPTOR DeviceDescriptor;
extern const KSFILTER_DESCRIPTOR FilterDescriptor;
extern const BDA_FILTER_TEMPLATE BdaFilterTemplate;

// Device callbacks (device.cpp)
DeviceContext* DeviceGetContext(PKSDEVICE device);
NTSTATUS DeviceAdd(PKSDEVICE device);
NTSTATUS DeviceStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated);
void DeviceRemove(PKSDEVICE device, PIRP irp);
void DeviceSurpriseRemoval(PKSDEVICE device, PIRP irp);
NTSTATUS DeviceQueryPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo, DEVICE_POWER_STATE deviceFrom,
                          SYSTEM_POWER_STATE systemTo, SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
void DeviceSetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

// Filter dispatch (filter.cpp)
NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp);
NTSTATUS FilterClose(PKSFILTER filter, PIRP irp);
void LoadTuningDefaults(DeviceContext* context);

// Pin dispatch (pins.cpp)
NTSTATUS AntennaPinDispatch(PKSPIN pin, PIRP irp);
NTSTATUS AntennaPinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);
NTSTATUS OutputPinCreate(PKSPIN pin, PIRP irp);
NTSTATUS OutputPinClose(PKSPIN pin, PIRP irp);
NTSTATUS OutputPinProcess(PKSPIN pin);
NTSTATUS OutputPinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);
// By the AVStream convention, a bufferSize of 0 asks only for the size needed, which is returned
// through dataSize.
NTSTATUS AntennaPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                             PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);
NTSTATUS OutputPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                            PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

// USB transport (usb_transport.cpp)
NTSTATUS UsbConfigure(PKSDEVICE device);
// Takes the context, not the device, because DeviceAdd's failure path gets here before
// device->Context is set.
void UsbFreeConfiguration(DeviceContext* context);
NTSTATUS UsbSubmitUrbSync(PKSDEVICE device, PURB urb);
NTSTATUS BulkWrite(PKSDEVICE device, LONG pipeIndex, const UCHAR* data, ULONG length);
NTSTATUS BulkRead(PKSDEVICE device, LONG pipeIndex, PUCHAR buffer, ULONG length);

// Bridge commands (bridge.cpp)
NTSTATUS BridgeI2cWrite(PKSDEVICE device, UCHAR address, const UCHAR* data, ULONG length);
NTSTATUS BridgeI2cRead(PKSDEVICE device, const UCHAR* registerBytes, ULONG registerCount, PUCHAR buffer,
                       ULONG readLength, UCHAR address);
NTSTATUS BridgeSleep(PKSDEVICE device);
NTSTATUS BridgeWake(PKSDEVICE device);
// device.cpp compares the result with STATUS_SUCCESS itself. NT_SUCCESS would also let through
// codes such as STATUS_TIMEOUT, 0x102.
NTSTATUS BridgeWakeAndWait(PKSDEVICE device);
NTSTATUS BridgeStreamOn(PKSDEVICE device);
NTSTATUS BridgeStreamOff(PKSDEVICE device);
NTSTATUS BridgeSuspendA(PKSDEVICE device, UCHAR value);
NTSTATUS BridgeSuspendB(PKSDEVICE device, UCHAR value);
int I2cWriteBytes(PKSDEVICE device, UCHAR address, const UCHAR* data, ULONG length);
int I2cReadBytes(PKSDEVICE device, UCHAR address, const UCHAR* registerBytes, ULONG registerCount, PUCHAR buffer,
                 ULONG readLength);

// EEPROM (eeprom.cpp)
#define EEPROM_OK 0
// ConfigureBoard also uses this code when there is no EEPROM record, and prints it in decimal, as
// 1227.
#define EEPROM_BAD_IMAGE 0x4CB
#define EEPROM_PARSE_FAILED 1205
void EepromAlloc(PKSDEVICE device);
ULONG EepromLoad(PKSDEVICE device);
ULONG EepromReadAndParse(PKSDEVICE device, AdapterEepromInfo* record);
ULONG EepromParse(PKSDEVICE device, AdapterEepromInfo* record);
void EepromFree(PKSDEVICE device);

// Demodulator (demod.cpp)
#define DEMOD_VENDOR_WORD 0x01B3
#define GATE_OPEN 0x6000
#define GATE_CLOSED 0x6080
#define TUNER_POWERED_DOWN 0xEE
#define TUNER_POWERED_UP 0x20
#define REG_GATE 0x0301
// DemodWriteTable takes an array of these with its count, so a table needs no end marker.
struct RegWrite {
    USHORT reg;
    USHORT value;
};
ULONG DemodCount(const DeviceContext* context);
UCHAR DemodAddress(const DeviceContext* context, ULONG index);
UCHAR TunerAddress(const DeviceContext* context);
int DemodWriteReg(PKSDEVICE device, USHORT reg, USHORT value, UCHAR address);
int DemodReadReg(PKSDEVICE device, USHORT reg, USHORT* value, UCHAR address);
int DemodWriteTable(PKSDEVICE device, const RegWrite* table, ULONG count, UCHAR address);
int DemodSetBits(PKSDEVICE device, USHORT reg, USHORT bits, UCHAR address);
int DemodMaskBits(PKSDEVICE device, USHORT reg, USHORT mask, UCHAR address);
// Nonzero is success, as for DemodPowerDown; an NTSTATUS success is 0, so NT_SUCCESS must not be
// applied to it.
int HardwareInit(PKSDEVICE device);
int DemodDetect(PKSDEVICE device);
int DemodPowerDown(PKSDEVICE device);
BOOLEAN DemodProbePower(PKSDEVICE device);
int DemodSetPower(PKSDEVICE device, int down, UCHAR address);
// Slots run from 0 to 31, so firstSlot + count may not pass PID_SLOT_COUNT.
BOOLEAN DemodWritePids(PKSDEVICE device, ULONG firstSlot, ULONG count, const ULONG* pids);
int DemodOutputOff(PKSDEVICE device);
int DemodOutputOn(PKSDEVICE device);
int DemodSetPidFilter(PKSDEVICE device, BOOLEAN on);
int DemodWriteReg207(PKSDEVICE device, USHORT value);

// Demodulator status (demod_status.cpp)
struct DemodStatus {
    // A register value of 0x2010 has bits 13 and 4 set, giving flag13 and flag4 without flag7 and
    // flag6.
    USHORT flag13;  // bits 13, 4, 7 and 6 of register 509
    USHORT flag4;
    USHORT flag7;
    USHORT flag6;
    USHORT agcLevel;   // register 392
    // With 0x0001 in register 500 and 0x0002 in 501 the count is 0x00010002, or 65538.
    ULONG errorCount;  // register 500 << 16 | register 501
};
struct DemodDetails {
    DemodStatus status;
    USHORT counter;  // register 506
    USHORT t0;       // fields of registers 483/484
    SHORT t1;
    USHORT t2;
    SHORT t3;
    LONG offset;  // from registers 416/417
};
int DemodReadStatus(PKSDEVICE device, ULONG index, DemodStatus* status);
int DemodReadDetails(PKSDEVICE device, ULONG index, DemodDetails* details);
int DemodReadWord388(PKSDEVICE device, ULONG index, ULONG* value);

// Demodulator register programming for a channel (demod_tuning.cpp)
int DemodSetTiming(PKSDEVICE device, BOOLEAN measure, SHORT fftMode, LONG bandwidthMHz, UCHAR address);
int DemodSetBandwidth(PKSDEVICE device, LONG bandwidthMHz);
int DemodLoadCoefficients(PKSDEVICE device, BOOLEAN finalRewrite, SHORT fftMode, LONG bandwidthMHz, UCHAR address);
int DemodSetConstellation(PKSDEVICE device, SHORT constellation, UCHAR address);
int DemodSetChannel(PKSDEVICE device, const TuneRequest* request, ULONG flag, UCHAR address);

// Tuning sequences (tune.cpp)
int DemodTune(PKSDEVICE device, const TuneRequest* request);
int DemodTuneAndWait(PKSDEVICE device, const TuneRequest* request);
BOOLEAN DemodReadBack(PKSDEVICE device, TuneRequest* request, ULONG onlyRead);
void TuneCurrent(PKSDEVICE device);

// RF tuner (rftuner.cpp, rftuner_frequency.cpp, rftuner_zones.cpp)
RfTunerState* RfTunerCreate(UCHAR address, PKSDEVICE device);
BOOLEAN RfTunerCalibrate(RfTunerState* state);
void RfTunerSetPowerMode(RfTunerState* state, ULONG mode);
ULONG RfTunerPowerMode(const RfTunerState* state);
BOOLEAN RfTunerWriteRegisters(RfTunerState* state, UCHAR first, ULONG count);
BOOLEAN RfTunerReadRegisters(RfTunerState* state, UCHAR first, ULONG count);
// Takes Hz, unlike the kHz of TuneRf: 474000 kHz is 474000000 here. A ULONG ends at 4294967295, a
// little under 4.3 GHz.
ULONG RfTunerSetFrequency(RfTunerState* state, ULONG rfHz, ULONG nominalIf1Hz, ULONG if2Hz, ULONG channelWidthHz);
BOOLEAN RfTunerAddZone(RfTunerState* state, ULONG low, ULONG high);
ULONG RfTunerPickIf1(const RfTunerState* state);
BOOLEAN RfTunerFindSpur(const RfTunerState* state, ULONG* low, ULONG* high);
BOOLEAN RfTunerReaches(LONG frequencyKHz);
void TuneRf(PKSDEVICE device, LONG frequencyKHz);
void RetuneRf(PKSDEVICE device);

// Streaming (stream.cpp)
NTSTATUS StreamSubmitRead(PKSDEVICE device, LONG pipeIndex);
// An IRP completion routine can run at DISPATCH_LEVEL, so it may not wait on commandMutex or touch
// paged memory.
NTSTATUS StreamReadComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
void StreamCancelReads(PKSDEVICE device);
void StreamSetState(PKSDEVICE device, KSSTATE state);  // the pin state, as submissions see it
// FALSE means a read is still out after the given time; DeviceRemove then leaves the stream
// buffers allocated.
BOOLEAN StreamWaitIdle(PKSDEVICE device, ULONG milliseconds);
void StreamOnOff(PKSDEVICE device, BOOLEAN on);

// Automation tables and their handlers (automation.cpp, tuner_properties.cpp, signal_stats.cpp,
// pid_filter.cpp, vendor_properties.cpp)
extern const KSAUTOMATION_TABLE FilterAutomationTable;
extern const KSAUTOMATION_TABLE TunerNodeAutomationTable;
extern const KSAUTOMATION_TABLE DemodulatorNodeAutomationTable;
extern const KSAUTOMATION_TABLE PidFilterNodeAutomationTable;
DeviceContext* IrpDeviceContext(PIRP irp, PKSDEVICE* device);
NTSTATUS GetStored(PIRP irp, PLONG value, LONG DeviceContext::*field);
NTSTATUS SetStored(PIRP irp, LONG value, LONG DeviceContext::*field);
NTSTATUS SetFecRate(PIRP irp, LONG value, LONG DeviceContext::*field);

// The property handlers of a stored value.
template <LONG DeviceContext::*Field>
NTSTATUS GetStoredProperty(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    return GetStored(irp, value, Field);
}

// The property tables need a plain function pointer, with no room for a field argument, so the
// field is a template parameter and each one yields its own handler. The value is read without a
// check, so the property's table entry has to require at least a LONG of data.
template <LONG DeviceContext::*Field>
NTSTATUS SetStoredProperty(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    return SetStored(irp, *value, Field);
}

// Same shape as SetStoredProperty, but the value goes through SetFecRate and not SetStored.
template <LONG DeviceContext::*Field>
NTSTATUS SetFecRateProperty(PIRP irp, PKSPROPERTY property, PLONG value)
{
    UNREFERENCED_PARAMETER(property);
    return SetFecRate(irp, *value, Field);
}

NTSTATUS SetFrequency(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS SetFrequencyMultiplier(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS SetBandwidth(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS GetModulation(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS SetModulation(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS GetFecType(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS SetFecType(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS SetSymbolRate(PIRP irp, PKSPROPERTY property, PLONG value);
LONG SignalStrength(USHORT agcLevel, const RfTunerState* tuner);
NTSTATUS GetSignalStrength(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS GetSignalPresent(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS GetSignalQuality(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS GetSignalLocked(PIRP irp, PKSPROPERTY property, PLONG value);
NTSTATUS MapPids(PIRP irp, PKSPROPERTY property, PBDA_PID_MAP map);
NTSTATUS UnmapPids(PIRP irp, PKSPROPERTY property, PBDA_PID_UNMAP unmap);
NTSTATUS ListPids(PIRP irp, PKSPROPERTY property, PVOID data);
NTSTATUS PidFilterWrite(PKSDEVICE device);
// In BDA's change protocol, StartChanges opens a set of changes, CheckChanges tests it, and
// CommitChanges puts it into effect.
NTSTATUS StartChanges(PIRP irp, PKSMETHOD method, PVOID data);
NTSTATUS CheckChanges(PIRP irp, PKSMETHOD method, PVOID data);
NTSTATUS CommitChanges(PIRP irp, PKSMETHOD method, PVOID data);
NTSTATUS GetChangeState(PIRP irp, PKSMETHOD method, PULONG state);

// Vendor sets (vendor_properties.cpp)
#define VENDOR_I2C_MAX_WRITE 70
#define VENDOR_I2C_MAX_REGISTERS 68
#define VENDOR_STATUS_SIZE 84
#define VENDOR_CONTROL_SIZE 33
extern const GUID KSPROPSETID_VendorI2C;
extern const GUID KSPROPSETID_VendorI2CData;
extern const GUID KSPROPSETID_VendorControl;
extern const GUID KSPROPSETID_VendorStatus;
extern const GUID KSEVENTSETID_VendorI2CRead;
NTSTATUS VendorI2cWrite(PIRP irp, PKSPROPERTY property, PUCHAR data);
NTSTATUS VendorI2cRead(PIRP irp, PKSPROPERTY property, PUCHAR data);
NTSTATUS VendorI2cReadData(PIRP irp, PKSPROPERTY property, PUCHAR data);
NTSTATUS VendorControl(PIRP irp, PKSPROPERTY property, PUCHAR data);
NTSTATUS VendorStatus(PIRP irp, PKSPROPERTY property, PUCHAR data);
