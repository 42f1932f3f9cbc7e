// The simulated DVB-T USB adapter as the bus sees it: a USB bridge with a command pipe, a response
// pipe and a transport-stream pipe; behind the bridge an I2C bus with the EEPROM, the demodulator and,
// through the demodulator's I2C gate, the RF tuner. Tests build one, plug it into the bus, inject
// faults and read the traces and registers.
//
// How the bridge answers:
// - A command message it does not know stalls the command pipe.
// - An I2C transaction that no chip acknowledges (read or write) halts the response pipe; it stays
//   halted until the recover command [6], a reset of the pipe or of the port.
// - A read of the response pipe with no answer waiting times out, as does a read of the stream pipe
//   while no stream flows. The stream flows after [7, 1] while the bridge is awake and the
//   demodulator is powered, its output on and locked to an antenna channel. The multiplex arrives at
//   its bit rate on the adapter's clock into the bridge's FIFO, through the demodulator's PID filter;
//   a read is answered once the FIFO holds all it asks for. What does not fit the FIFO is lost: at
//   full speed the link carries less than the whole multiplex.
// - While asleep ([7, 0] until [7, 0, 1]) the bridge runs no I2C transactions (they count as NAKs).
// - While the port is suspended every transfer times out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <simusb/usb_device.h>

#include "adapter/eeprom_image.h"
#include "adapter/trace.h"
#include "adapter/usb_identity.h"

namespace adapter {

inline constexpr uint16_t kDemodVendorWord = 0x01B3;
inline constexpr uint16_t kDemodDeviceWord = 0x3001;   // 0x3002 is the other accepted revision
inline constexpr uint8_t kDemodDefaultAddress = 0x10;  // 0x18 with the other strap
inline constexpr uint8_t kTunerAddress = 0xC0;
inline constexpr std::size_t kStreamFifoBytes = 2048 * 188;  // the bridge's stream FIFO

// One multiplex on the simulated antenna. The transmission parameters use the demodulator's codes.
struct AntennaChannel {
    uint32_t frequencyKHz = 0;
    uint8_t bandwidthMHz = 8;
    uint16_t programNumber = 1;  // the one programme the multiplex carries
    uint8_t fftMode = 1;         // 1 = 8K, 0 = 2K
    uint8_t guard = 0;           // 0 = 1/32, 1 = 1/16, 2 = 1/8, 3 = 1/4
    uint8_t constellation = 2;   // 0 = QPSK, 1 = 16-QAM, 2 = 64-QAM
    uint8_t codeRate = 1;        // 0 = 1/2, 1 = 2/3, 2 = 3/4, 3 = 5/6, 4 = 7/8
    uint16_t signalLevel = 40000;  // the AGC level the demodulator reports on this channel
    uint32_t bitErrors = 50;       // the error count the demodulator reports while locked
    uint64_t bitrate = 19'905'882;  // bits per second of the multiplex
    // How far the transmitter's clock is off, in steps of 2^-23 of the demodulator's timing word
    // (what an 8K measurement reports); positive when the word must grow.
    int32_t carrierOffset = 0;
    std::string serviceName = "Test Card";  // the programme's name in the service description

    bool operator==(const AntennaChannel&) const = default;
};

// 474 MHz (8 MHz, programme 1 "Test Card One"), 522 MHz (8 MHz, programme 2 "Test Card Two"),
// 690 MHz (7 MHz, 2K, programme 3 "Test Card Three").
std::vector<AntennaChannel> DefaultAntenna();

// The adapter's time base: time since some fixed start. The stream flows at the multiplex's bit rate
// on this clock.
using AdapterClock = std::function<std::chrono::nanoseconds()>;

struct DemodulatorOptions {
    bool present = true;
    uint16_t vendorWord = kDemodVendorWord;
    uint16_t deviceWord = kDemodDeviceWord;
    uint8_t defaultAddress = kDemodDefaultAddress;  // where it answers after power-on
};

struct TunerOptions {
    bool present = true;
    uint8_t chipId = 0x62;            // register 0
    bool calibrates = true;           // false: register 8 never reports a finished calibration
    uint8_t calibrationResult = 138;  // register 7 after a calibration
    bool automaticVcoLocks = true;    // false: the first synthesizer locks only on a band set by hand
    uint8_t vcoBand = 27;             // the band (register 13 bits 0-5) it locks on by hand
};

struct AdapterOptions {
    UsbIdentity identity;
    EepromImage eeprom = MakeEepromImage(EepromVariant::Valid);
    DemodulatorOptions demodulator;
    TunerOptions tuner;
    std::vector<AntennaChannel> antenna = DefaultAntenna();
    bool highSpeed = true;  // bulk endpoints of 512 bytes; false: full speed, 64 bytes
    std::size_t vendorDescriptorBytes = 0;  // vendor descriptors that lengthen the configuration
    AdapterClock clock;  // empty: real time since the adapter was made
};

class Hardware;  // the models behind the bridge (src/)

class DvbtAdapter final : public simusb::UsbDevice {
public:
    explicit DvbtAdapter(AdapterOptions options = {});
    ~DvbtAdapter() override;
    DvbtAdapter(const DvbtAdapter&) = delete;
    DvbtAdapter& operator=(const DvbtAdapter&) = delete;

    // simusb::UsbDevice
    std::vector<uint8_t> DeviceDescriptor() const override;
    std::vector<uint8_t> ConfigurationDescriptor() const override;
    std::vector<uint8_t> StringDescriptor(uint8_t index, uint16_t languageId) const override;
    bool SelectConfiguration(uint8_t value) override;
    simusb::LinkSpeed Speed() const override;
    simusb::TransferResult BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t length) override;
    simusb::TransferResult BulkIn(uint8_t endpoint, uint8_t* buffer, std::size_t length) override;
    simusb::TransferStatus ResetPipe(uint8_t endpoint) override;
    void PortReset() override;
    void SetSuspended(bool suspended) override;

    // Faults.
    void StallEndpoint(uint8_t endpoint);  // halted until ResetPipe, a configuration or a port reset
    void TimeOutTransfers(uint8_t endpoint, int count = 1);  // the next `count` transfers time out
    void Disconnect();                                      // every later transfer: Disconnected
    void NakAddress(uint8_t i2cAddress, bool nak = true);   // the address stops answering on I2C
    void OmitEndpoint(uint8_t endpoint);  // the configuration descriptor leaves it out; call before plugging
    void ReplaceEeprom(const EepromImage& image);

    // Traces.
    std::vector<BridgeMessage> BridgeTrace() const;
    std::vector<RegisterAccess> RegisterTrace() const;
    void ClearTraces();

    // Peeks at the hardware state.
    bool Configured() const;
    bool Suspended() const;
    bool BridgeAwake() const;
    bool BridgeStreaming() const;          // stream on [7, 1] received and not switched off
    std::optional<uint8_t> SuspendA() const;  // last value of command 8
    std::optional<uint8_t> SuspendB() const;  // last value of command 9
    EepromImage EepromBytes() const;
    uint8_t DemodAddress() const;
    uint16_t DemodRegister(uint16_t reg) const;
    bool DemodPoweredUp() const;
    bool GateOpen() const;
    uint8_t TunerRegister(uint8_t reg) const;
    bool TunerPoweredUp() const;
    std::optional<uint32_t> TunedFrequencyHz() const;  // where the tuner's synthesizers sit
    std::optional<AntennaChannel> LockedChannel() const;
    uint8_t ProgrammedBandwidthMHz() const;  // from the demodulator's timing word; 0 before it is set
    std::size_t StreamBytesSent() const;
    std::size_t StreamPacketsLost() const;  // packets the full FIFO could not take

private:
    mutable std::mutex mutex_;
    std::unique_ptr<Hardware> hw_;
};

}  // namespace adapter
