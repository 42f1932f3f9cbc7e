// The COFDM demodulator: 16-bit registers with 16-bit numbers, identity words, an I2C address that
// can be moved from its power-on default, an I2C gate to the tuner, power control, the transport
// output with its PID filter, lock to a channel of the antenna when its timing word fits the
// channel's bandwidth, and the status registers of the signal.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "adapter/dvbt_adapter.h"
#include "i2c_device.h"

namespace adapter {

class Antenna;
class RfTuner;

class Demodulator final : public I2cDevice {
public:
    Demodulator(const DemodulatorOptions& options, RfTuner& tuner, const Antenna& antenna,
                std::vector<RegisterAccess>& trace);

    // Write: register high, register low, then one value (high, low) per consecutive register.
    bool Write(std::span<const uint8_t> bytes) override;
    // Read: register high | 0x80, register low; two bytes per consecutive register.
    bool Read(std::span<const uint8_t> registerBytes, std::span<uint8_t> out) override;

    bool Present() const { return options_.present; }
    uint8_t Address() const { return address_; }
    uint16_t Register(uint16_t reg) const;

    // The tuner when the gate is open to `address`, else null.
    I2cDevice* GatedDevice(uint8_t address);
    bool GateOpen() const;

    bool PoweredUp() const;
    bool OutputEnabled() const;
    bool PidPasses(uint16_t pid) const;
    std::optional<AntennaChannel> SignalChannel() const;  // a channel at the tuned frequency
    std::optional<AntennaChannel> LockedChannel() const;  // ... that the demodulator locks to
    uint8_t ProgrammedBandwidthMHz() const;
    // How far the programmed timing word is from the one the channel needs, in the channel's offset
    // steps; the timing loop locks within its pull-in range, and what it leaves costs bit errors.
    int32_t TimingResidual(const AntennaChannel& channel) const;

private:
    void Store(uint16_t reg, uint16_t value);
    void RebuildPidTable();
    static uint16_t TpsWord(const AntennaChannel& channel);
    uint16_t MeasuredOffset(const AntennaChannel& channel) const;
    uint32_t TimingWord() const;
    uint32_t BitErrors(const std::optional<AntennaChannel>& locked) const;

    DemodulatorOptions options_;
    RfTuner& tuner_;
    const Antenna& antenna_;
    std::vector<RegisterAccess>& trace_;
    std::map<uint16_t, uint16_t> registers_;
    uint8_t address_;
    // The PID filter as the stream sees it: one bit per PID, kept in step with the 32 slot registers.
    bool pidFilterOn_ = false;
    std::bitset<0x2000> pidTable_;
};

}  // namespace adapter
