#include "adapter/dvbt_adapter.h"

#include <algorithm>
#include <span>

#include "hardware.h"
#include "usb_descriptors.h"

namespace adapter {

using simusb::TransferResult;
using simusb::TransferStatus;

namespace {

bool IsBridgeEndpoint(uint8_t endpoint) {
    return std::find(std::begin(kBridgeEndpoints), std::end(kBridgeEndpoints), endpoint) !=
           std::end(kBridgeEndpoints);
}

// The checks every bulk transfer passes before the bridge sees it. Ok: go ahead.
TransferStatus Admit(Hardware& hw, uint8_t endpoint, bool in) {
    if (hw.disconnected) return TransferStatus::Disconnected;
    const bool directionIn = (endpoint & 0x80) != 0;
    if (!hw.configured || !IsBridgeEndpoint(endpoint) || directionIn != in ||
        hw.omittedEndpoints.contains(endpoint)) {
        return TransferStatus::NoEndpoint;
    }
    if (hw.suspended) return TransferStatus::Timeout;
    if (int& timeouts = hw.pendingTimeouts[endpoint]; timeouts > 0) {
        --timeouts;
        return TransferStatus::Timeout;
    }
    if (hw.stalledEndpoints.contains(endpoint)) return TransferStatus::Stall;
    return TransferStatus::Ok;
}

// The stream flows while the bridge is awake and streams and the demodulator's output is on (and
// locked, which the pipe checks).
void UpdateStream(Hardware& hw) {
    const bool flowing = hw.bridge.Awake() && hw.bridge.Streaming() && hw.demodulator.OutputEnabled();
    hw.streamPipe.Update(hw.Now(), flowing, hw.demodulator);
}

}  // namespace

std::vector<AntennaChannel> DefaultAntenna() {
    return {{.frequencyKHz = 474000, .bandwidthMHz = 8, .programNumber = 1, .serviceName = "Test Card One"},
            {.frequencyKHz = 522000, .bandwidthMHz = 8, .programNumber = 2, .serviceName = "Test Card Two"},
            {.frequencyKHz = 690000, .bandwidthMHz = 7, .programNumber = 3, .fftMode = 0, .guard = 2,
             .serviceName = "Test Card Three"}};
}

DvbtAdapter::DvbtAdapter(AdapterOptions options) : hw_(std::make_unique<Hardware>(std::move(options))) {}

DvbtAdapter::~DvbtAdapter() = default;

std::vector<uint8_t> DvbtAdapter::DeviceDescriptor() const {
    std::lock_guard lock(mutex_);
    if (hw_->disconnected) return {};
    return BuildDeviceDescriptor(hw_->options.identity);
}

std::vector<uint8_t> DvbtAdapter::ConfigurationDescriptor() const {
    std::lock_guard lock(mutex_);
    if (hw_->disconnected) return {};
    return BuildConfigurationDescriptor(hw_->options.highSpeed, hw_->options.vendorDescriptorBytes,
                                        hw_->omittedEndpoints);
}

std::vector<uint8_t> DvbtAdapter::StringDescriptor(uint8_t index, uint16_t languageId) const {
    std::lock_guard lock(mutex_);
    if (hw_->disconnected) return {};
    return BuildStringDescriptor(index, languageId, hw_->options.identity);
}

bool DvbtAdapter::SelectConfiguration(uint8_t value) {
    std::lock_guard lock(mutex_);
    if (hw_->disconnected || (value != 0 && value != kConfigurationValue)) return false;
    hw_->configured = value == kConfigurationValue;
    hw_->stalledEndpoints.clear();  // a (re)configuration clears every halt
    hw_->bridge.ClearResponseHalt();
    return true;
}

simusb::LinkSpeed DvbtAdapter::Speed() const {
    std::lock_guard lock(mutex_);
    return hw_->options.highSpeed ? simusb::LinkSpeed::High : simusb::LinkSpeed::Full;
}

TransferResult DvbtAdapter::BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    std::span<const uint8_t> message(data, length);
    TransferStatus status = Admit(*hw_, endpoint, false);
    if (status == TransferStatus::Ok) {
        UpdateStream(*hw_);  // the stream so far ran under the state before this command
        if (!hw_->bridge.HandleCommand(message)) {
            hw_->stalledEndpoints.insert(endpoint);  // a message the bridge does not know
            status = TransferStatus::Stall;
        }
        UpdateStream(*hw_);
    }
    if (endpoint == kCommandEndpoint) {
        hw_->bridgeTrace.push_back(Out({message.begin(), message.end()}, status));
    }
    return {status, status == TransferStatus::Ok ? length : 0};
}

TransferResult DvbtAdapter::BulkIn(uint8_t endpoint, uint8_t* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    TransferStatus status = Admit(*hw_, endpoint, true);
    std::size_t moved = 0;
    if (status == TransferStatus::Ok && endpoint == kResponseEndpoint) {
        if (hw_->bridge.ResponseHalted()) {
            status = TransferStatus::Stall;
        } else if (auto taken = hw_->bridge.TakeAnswer({buffer, length})) {
            moved = *taken;
        } else {
            status = TransferStatus::Timeout;  // nothing to answer: the device keeps NAKing
        }
    } else if (status == TransferStatus::Ok && endpoint == kStreamEndpoint) {
        UpdateStream(*hw_);
        moved = hw_->streamPipe.Take({buffer, length});
        hw_->streamBytesSent += moved;
        if (moved == 0) status = TransferStatus::Timeout;  // no stream: the read stays unanswered
    }
    if (endpoint == kResponseEndpoint) {
        hw_->bridgeTrace.push_back(In({buffer, buffer + moved}, status));
    }
    return {status, moved};
}

TransferStatus DvbtAdapter::ResetPipe(uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    if (hw_->disconnected) return TransferStatus::Disconnected;
    if (!hw_->configured || !IsBridgeEndpoint(endpoint) || hw_->omittedEndpoints.contains(endpoint)) {
        return TransferStatus::NoEndpoint;
    }
    hw_->stalledEndpoints.erase(endpoint);
    if (endpoint == kResponseEndpoint) hw_->bridge.ClearResponseHalt();
    return TransferStatus::Ok;
}

void DvbtAdapter::PortReset() {
    std::lock_guard lock(mutex_);
    hw_->configured = false;
    hw_->stalledEndpoints.clear();
    hw_->bridge.Reset();
}

void DvbtAdapter::SetSuspended(bool suspended) {
    std::lock_guard lock(mutex_);
    hw_->suspended = suspended;
}

void DvbtAdapter::StallEndpoint(uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    hw_->stalledEndpoints.insert(endpoint);
}

void DvbtAdapter::TimeOutTransfers(uint8_t endpoint, int count) {
    std::lock_guard lock(mutex_);
    hw_->pendingTimeouts[endpoint] += count;
}

void DvbtAdapter::Disconnect() {
    std::lock_guard lock(mutex_);
    hw_->disconnected = true;
}

void DvbtAdapter::NakAddress(uint8_t i2cAddress, bool nak) {
    std::lock_guard lock(mutex_);
    hw_->bus.SetNak(i2cAddress, nak);
}

void DvbtAdapter::OmitEndpoint(uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    hw_->omittedEndpoints.insert(endpoint);
}

void DvbtAdapter::ReplaceEeprom(const EepromImage& image) {
    std::lock_guard lock(mutex_);
    hw_->eeprom.Replace(image);
}

std::vector<BridgeMessage> DvbtAdapter::BridgeTrace() const {
    std::lock_guard lock(mutex_);
    return hw_->bridgeTrace;
}

std::vector<RegisterAccess> DvbtAdapter::RegisterTrace() const {
    std::lock_guard lock(mutex_);
    return hw_->registerTrace;
}

void DvbtAdapter::ClearTraces() {
    std::lock_guard lock(mutex_);
    hw_->bridgeTrace.clear();
    hw_->registerTrace.clear();
}

bool DvbtAdapter::Configured() const {
    std::lock_guard lock(mutex_);
    return hw_->configured;
}

bool DvbtAdapter::Suspended() const {
    std::lock_guard lock(mutex_);
    return hw_->suspended;
}

bool DvbtAdapter::BridgeAwake() const {
    std::lock_guard lock(mutex_);
    return hw_->bridge.Awake();
}

bool DvbtAdapter::BridgeStreaming() const {
    std::lock_guard lock(mutex_);
    return hw_->bridge.Streaming();
}

std::optional<uint8_t> DvbtAdapter::SuspendA() const {
    std::lock_guard lock(mutex_);
    return hw_->bridge.SuspendA();
}

std::optional<uint8_t> DvbtAdapter::SuspendB() const {
    std::lock_guard lock(mutex_);
    return hw_->bridge.SuspendB();
}

EepromImage DvbtAdapter::EepromBytes() const {
    std::lock_guard lock(mutex_);
    return hw_->eeprom.Image();
}

uint8_t DvbtAdapter::DemodAddress() const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.Address();
}

uint16_t DvbtAdapter::DemodRegister(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.Register(reg);
}

bool DvbtAdapter::DemodPoweredUp() const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.PoweredUp();
}

bool DvbtAdapter::GateOpen() const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.GateOpen();
}

uint8_t DvbtAdapter::TunerRegister(uint8_t reg) const {
    std::lock_guard lock(mutex_);
    return hw_->tuner.Register(reg);
}

bool DvbtAdapter::TunerPoweredUp() const {
    std::lock_guard lock(mutex_);
    return hw_->tuner.PoweredUp();
}

std::optional<uint32_t> DvbtAdapter::TunedFrequencyHz() const {
    std::lock_guard lock(mutex_);
    return hw_->tuner.TunedFrequencyHz();
}

std::optional<AntennaChannel> DvbtAdapter::LockedChannel() const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.LockedChannel();
}

uint8_t DvbtAdapter::ProgrammedBandwidthMHz() const {
    std::lock_guard lock(mutex_);
    return hw_->demodulator.ProgrammedBandwidthMHz();
}

std::size_t DvbtAdapter::StreamPacketsLost() const {
    std::lock_guard lock(mutex_);
    return hw_->streamPipe.PacketsLost();
}

std::size_t DvbtAdapter::StreamBytesSent() const {
    std::lock_guard lock(mutex_);
    return hw_->streamBytesSent;
}

}  // namespace adapter
