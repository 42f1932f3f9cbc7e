#include "rf_tuner.h"

namespace adapter {

namespace {

enum TunerRegister : uint8_t {
    kChipId = 0,
    kLo1High = 1,    // band in bits 4-7, LO1 fraction bits 2-5 in bits 0-3
    kLo1Integer = 2,
    kFractions = 3,  // LO1 fraction bits 0-1 in bits 4-5, LO2 fraction bits 0-3; calibration control
    kLo2Fraction = 4,
    kLo2Integer = 5,  // LO2 integer in bits 1-7, LO2 fraction bit 12 in bit 0
    kStatus = 6,
    kCalibrationResult = 7,
    kCalibrationStatus = 8,
    kPower = 9,
    kFrequencyControl = 12,  // bit 7: automatic VCO band selection
    kVcoBand = 13,           // bits 0-5: the band set by hand
};

constexpr uint8_t kPoweredDown = 0xEE;
constexpr uint8_t kLo1Locked = 0x80;
constexpr uint8_t kLo2Locked = 0x08;
constexpr uint8_t kVcoTooHigh = 0x40;
constexpr uint8_t kVcoTooLow = 0x20;
constexpr uint8_t kAutomaticVco = 0x80;
constexpr uint8_t kCalibrationStart = 0x80;
constexpr uint8_t kCalibrationPulse = 0x40;
constexpr uint8_t kCalibrationDone = 0x40;
constexpr int kCalibrationPulsesNeeded = 8;

constexpr uint64_t kReferenceHz = 16'000'000;
constexpr uint64_t kLo1StepHz = 250'000;
constexpr uint64_t kIf2Hz = 36'125'000;  // the demodulator's input frequency

bool ReadOnly(uint8_t reg) {
    return reg == kChipId || reg == kStatus || reg == kCalibrationResult || reg == kCalibrationStatus;
}

}  // namespace

RfTuner::RfTuner(const TunerOptions& options, std::vector<RegisterAccess>& trace)
    : options_(options), trace_(trace) {
    registers_[kChipId] = options.chipId;
    registers_[kFrequencyControl] = kAutomaticVco;  // the power-on band selection
}

bool RfTuner::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;  // an address-only probe
    const std::size_t start = bytes[0];
    const auto values = bytes.subspan(1);
    if (start + values.size() > kRegisterCount) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint8_t reg = static_cast<uint8_t>(start + i);
        trace_.push_back({Chip::Tuner, Access::Write, reg, values[i]});
        Store(reg, values[i]);
    }
    return true;
}

bool RfTuner::Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) {
    if (registerBytes.size() != 1 || registerBytes[0] + out.size() > kRegisterCount) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const uint8_t reg = static_cast<uint8_t>(registerBytes[0] + i);
        out[i] = Register(reg);
        trace_.push_back({Chip::Tuner, Access::Read, reg, out[i]});
    }
    return true;
}

uint8_t RfTuner::Register(uint8_t reg) const {
    if (reg == kStatus) return Status();
    return reg < kRegisterCount ? registers_[reg] : 0;
}

// The second synthesizer always locks while powered; the first one with the automatic band
// selection (when that works) or on the right band set by hand, and says which way a wrong band is off.
uint8_t RfTuner::Status() const {
    if (!PoweredUp()) return 0;
    if ((registers_[kFrequencyControl] & kAutomaticVco) && options_.automaticVcoLocks) return kLo1Locked | kLo2Locked;
    const uint8_t band = registers_[kVcoBand] & 0x3F;
    if (band == options_.vcoBand && !(registers_[kFrequencyControl] & kAutomaticVco)) return kLo1Locked | kLo2Locked;
    return kLo2Locked | (band > options_.vcoBand ? kVcoTooHigh : kVcoTooLow);
}

bool RfTuner::PoweredUp() const {
    return registers_[kPower] != kPoweredDown;
}

void RfTuner::Store(uint8_t reg, uint8_t value) {
    if (ReadOnly(reg)) return;
    if (reg == kFractions) Calibration(value);
    registers_[reg] = value;
}

// Setting bit 7 of register 3 starts a calibration; it finishes after eight rising edges of bit 6.
void RfTuner::Calibration(uint8_t value) {
    const uint8_t previous = registers_[kFractions];
    if (value & kCalibrationStart) {
        calibrating_ = true;
        calibrationPulses_ = 0;
        registers_[kCalibrationStatus] &= ~kCalibrationDone;
        return;
    }
    if (!calibrating_ || !(value & kCalibrationPulse) || (previous & kCalibrationPulse)) return;
    if (++calibrationPulses_ < kCalibrationPulsesNeeded) return;
    calibrating_ = false;
    if (options_.calibrates) {
        registers_[kCalibrationStatus] |= kCalibrationDone;
        registers_[kCalibrationResult] = options_.calibrationResult;
    }
}

std::optional<uint32_t> RfTuner::TunedFrequencyHz() const {
    if (!(Status() & kLo1Locked)) return std::nullopt;
    const uint64_t lo1Fraction = (registers_[kLo1High] & 0x0F) << 2 | (registers_[kFractions] >> 4 & 3);
    const uint64_t lo1 = registers_[kLo1Integer] * kReferenceHz + lo1Fraction * kLo1StepHz;
    const uint64_t lo2Fraction = (registers_[kFractions] & 0x0F) | registers_[kLo2Fraction] << 4 |
                                 (registers_[kLo2Integer] & 1) << 12;
    const uint64_t lo2 = (registers_[kLo2Integer] >> 1) * kReferenceHz + lo2Fraction * kReferenceHz / 8192;
    if (lo1 <= lo2 + kIf2Hz) return std::nullopt;
    return static_cast<uint32_t>(lo1 - lo2 - kIf2Hz);
}

}  // namespace adapter
