// The RF tuner behind the demodulator's I2C gate: eighteen 8-bit registers with auto-increment,
// a calibration of its first IF filter, a power register and two synthesizers; the first one locks
// through an automatic VCO band selection or on a band set by hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/dvbt_adapter.h"
#include "i2c_device.h"

namespace adapter {

class RfTuner final : public I2cDevice {
public:
    static constexpr uint8_t kRegisterCount = 18;

    RfTuner(const TunerOptions& options, std::vector<RegisterAccess>& trace);

    bool Write(std::span<const uint8_t> bytes) override;
    bool Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) override;

    bool Present() const { return options_.present; }
    uint8_t Register(uint8_t reg) const;
    bool PoweredUp() const;
    uint8_t Status() const;  // register 6: synthesizer lock and VCO band

    // The RF frequency the synthesizers convert to the demodulator's IF; none while powered down or
    // while the first synthesizer is not locked.
    std::optional<uint32_t> TunedFrequencyHz() const;

private:
    void Store(uint8_t reg, uint8_t value);
    void Calibration(uint8_t value);

    TunerOptions options_;
    std::vector<RegisterAccess>& trace_;
    std::array<uint8_t, kRegisterCount> registers_{};
    bool calibrating_ = false;
    int calibrationPulses_ = 0;
};

}  // namespace adapter
