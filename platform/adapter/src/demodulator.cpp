#include "demodulator.h"

#include <cstdlib>

#include "antenna.h"
#include "rf_tuner.h"

namespace adapter {

namespace {

enum DemodRegister : uint16_t {
    kAddressControl = 0x0400,  // bit 0 set: take the address in bits 4-9
    kVendor = 0x0401,
    kDevice = 0x0402,
    kGate = 0x0301,       // tuner address << 7; bit 7 set closes the gate
    kPowerControl = 0x040D,  // bits 0-1 set: powered down
    kOutputControl = 0x00CE,  // bit 3 set: output off; bit 4 set: PID filter on
    kFirstPidSlot = 0x00D4,
    kLockStatus = 0x01FF,      // bits 0-1: locked
    kTransmissionInfo = 0x01FB,  // bit 1: transmission parameters known
    kSignalFlags = 0x01FD,       // bit 4: signal; bits 6, 7 and 13: locked
    kAgcLevel = 0x0188,
    kErrorsHigh = 0x01F4,
    kErrorsLow = 0x01F5,
    kTpsParameters = 0x01CA,  // the detected transmission parameters
    kMeasuredOffset = 0x01A0,  // 14-bit signed: the timing residual, a quarter of it in 2K
    kTimingHigh = 0x0017,     // timing word bits 16-23
    kTimingLow = 0x0018,      // timing word bits 0-15
};

constexpr uint32_t kTimingPerMHz = 1384401;
constexpr int kOffsetScaleBits = 23;     // an offset step is 2^-23 of the timing word
constexpr int32_t kPullInRange = 2000;   // the largest residual the timing loop locks with
constexpr uint32_t kErrorsPerResidualStep = 1000;
constexpr int kMeasurementScale2K = 4;   // a 2K symbol measures the offset four times coarser
constexpr uint16_t kNoiseAgcLevel = 1000;
constexpr uint32_t kErrorsWithoutLock = 0x00FFFFFF;
constexpr uint16_t kSignalFlag = 0x0010;
constexpr uint16_t kLockFlags = 0x20C0;

// Registers whose value the chip computes; writes to them are ignored.
bool Computed(uint16_t reg) {
    switch (reg) {
    case kVendor:
    case kDevice:
    case kLockStatus:
    case kTransmissionInfo:
    case kSignalFlags:
    case kAgcLevel:
    case kErrorsHigh:
    case kErrorsLow:
    case kTpsParameters:
    case kMeasuredOffset:
        return true;
    default:
        return false;
    }
}

constexpr uint16_t kReadFlag = 0x8000;
constexpr uint16_t kGateClosed = 0x0080;
constexpr uint16_t kPowerDownBits = 0x0003;
constexpr uint16_t kOutputOff = 0x0008;
constexpr uint16_t kPidFilterOn = 0x0010;
constexpr uint16_t kPidSlotUsed = 0x2000;
constexpr int kPidSlots = 32;

}  // namespace

Demodulator::Demodulator(const DemodulatorOptions& options, RfTuner& tuner, const Antenna& antenna,
                         std::vector<RegisterAccess>& trace)
    : options_(options), tuner_(tuner), antenna_(antenna), trace_(trace), address_(options.defaultAddress) {
    registers_[kGate] = kTunerAddress << 7 | kGateClosed;
}

bool Demodulator::Write(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    uint16_t reg = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    for (std::size_t i = 2; i < bytes.size(); i += 2, ++reg) {
        const uint16_t value = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
        trace_.push_back({Chip::Demodulator, Access::Write, reg, value});
        Store(reg, value);
    }
    return true;
}

bool Demodulator::Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) {
    if (registerBytes.size() != 2 || out.size() % 2 != 0) return false;
    uint16_t reg = static_cast<uint16_t>((registerBytes[0] << 8 | registerBytes[1]) & ~kReadFlag);
    for (std::size_t i = 0; i < out.size(); i += 2, ++reg) {
        const uint16_t value = Register(reg);
        out[i] = value >> 8;
        out[i + 1] = value & 0xFF;
        trace_.push_back({Chip::Demodulator, Access::Read, reg, value});
    }
    return true;
}

uint16_t Demodulator::Register(uint16_t reg) const {
    if (!Computed(reg)) {
        const auto it = registers_.find(reg);
        return it == registers_.end() ? 0 : it->second;
    }
    const std::optional<AntennaChannel> signal = SignalChannel();
    const std::optional<AntennaChannel> locked = LockedChannel();
    switch (reg) {
    case kVendor:
        return options_.vendorWord;
    case kDevice:
        return options_.deviceWord;
    case kLockStatus:
        return locked ? 0x0003 : 0x0000;
    case kTransmissionInfo:
        return locked ? 0x0002 : 0x0000;
    case kSignalFlags:
        return (signal ? kSignalFlag : 0) | (locked ? kLockFlags : 0);
    case kAgcLevel:
        return signal ? signal->signalLevel : kNoiseAgcLevel;
    case kErrorsHigh:
        return static_cast<uint16_t>(BitErrors(locked) >> 16);
    case kErrorsLow:
        return static_cast<uint16_t>(BitErrors(locked) & 0xFFFF);
    case kTpsParameters:
        return locked ? TpsWord(*locked) : 0;
    case kMeasuredOffset:
        return locked ? MeasuredOffset(*locked) : 0;
    default:
        return 0;
    }
}

void Demodulator::Store(uint16_t reg, uint16_t value) {
    if (Computed(reg)) return;
    if (reg == kAddressControl && (value & 1)) address_ = (value >> 3) & 0x7E;
    registers_[reg] = value;
    if (reg == kOutputControl) pidFilterOn_ = (value & kPidFilterOn) != 0;
    if (reg >= kFirstPidSlot && reg < kFirstPidSlot + kPidSlots) RebuildPidTable();
}

// A PID may sit in several slots: the table is rebuilt from all of them, never patched per slot.
void Demodulator::RebuildPidTable() {
    pidTable_.reset();
    for (int slot = 0; slot < kPidSlots; ++slot) {
        const uint16_t value = Register(static_cast<uint16_t>(kFirstPidSlot + slot));
        if (value & kPidSlotUsed) pidTable_.set(value & 0x1FFF);
    }
}

I2cDevice* Demodulator::GatedDevice(uint8_t address) {
    if (!GateOpen() || !tuner_.Present()) return nullptr;
    const uint8_t gateAddress = (Register(kGate) >> 7) & 0xFE;
    return address == gateAddress ? &tuner_ : nullptr;
}

bool Demodulator::GateOpen() const {
    return (Register(kGate) & kGateClosed) == 0;
}

bool Demodulator::PoweredUp() const {
    return (Register(kPowerControl) & kPowerDownBits) == 0;
}

bool Demodulator::OutputEnabled() const {
    return (Register(kOutputControl) & kOutputOff) == 0;
}

bool Demodulator::PidPasses(uint16_t pid) const {
    return !pidFilterOn_ || pidTable_.test(pid & 0x1FFF);
}

// A channel at the tuner's frequency, while the demodulator is powered.
std::optional<AntennaChannel> Demodulator::SignalChannel() const {
    if (!options_.present || !PoweredUp()) return std::nullopt;
    const std::optional<uint32_t> frequency = tuner_.TunedFrequencyHz();
    if (!frequency) return std::nullopt;
    return antenna_.ChannelAt(*frequency);
}

// Lock needs the timing word of the channel's bandwidth, within the pull-in range of its offset.
std::optional<AntennaChannel> Demodulator::LockedChannel() const {
    std::optional<AntennaChannel> channel = SignalChannel();
    if (!channel || ProgrammedBandwidthMHz() != channel->bandwidthMHz) return std::nullopt;
    if (std::abs(TimingResidual(*channel)) > kPullInRange) return std::nullopt;
    return channel;
}

uint32_t Demodulator::TimingWord() const {
    return uint32_t(Register(kTimingHigh) & 0xFF) << 16 | Register(kTimingLow);
}

uint8_t Demodulator::ProgrammedBandwidthMHz() const {
    return static_cast<uint8_t>((TimingWord() + kTimingPerMHz / 2) / kTimingPerMHz);
}

// The channel's offset less the correction the programmed word carries, rounded to whole steps.
int32_t Demodulator::TimingResidual(const AntennaChannel& channel) const {
    const int64_t nominal = int64_t{channel.bandwidthMHz} * kTimingPerMHz & 0xFFFFFF;
    const int64_t scaled = (int64_t{TimingWord()} - nominal) * (int64_t{1} << kOffsetScaleBits);
    const int64_t correction = (scaled + (scaled < 0 ? -nominal : nominal) / 2) / nominal;
    return static_cast<int32_t>(channel.carrierOffset - correction);
}

uint32_t Demodulator::BitErrors(const std::optional<AntennaChannel>& locked) const {
    if (!locked) return kErrorsWithoutLock;
    return locked->bitErrors + uint32_t(std::abs(TimingResidual(*locked))) * kErrorsPerResidualStep;
}

// FFT mode in bit 8, guard in bits 0-1, constellation in bits 13-14, code rates in bits 5-7 and 2-4.
uint16_t Demodulator::TpsWord(const AntennaChannel& channel) {
    return static_cast<uint16_t>((channel.constellation & 3) << 13 | (channel.fftMode & 1) << 8 |
                                 (channel.codeRate & 7) << 5 | (channel.codeRate & 7) << 2 | (channel.guard & 3));
}

// The residual as the demodulator measures it on the channel's symbols, as a 14-bit signed value.
uint16_t Demodulator::MeasuredOffset(const AntennaChannel& channel) const {
    const int32_t residual = TimingResidual(channel);
    const int32_t measured = channel.fftMode == 0 ? residual / kMeasurementScale2K : residual;
    return static_cast<uint16_t>(measured & 0x3FFF);
}

}  // namespace adapter
