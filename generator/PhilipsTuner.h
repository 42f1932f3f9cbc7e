#pragma once
// A tuner programmed from band records: four PLL bytes (divider, control
// byte, band switch), for some kinds with an IF demodulator beside it.

#include "ITunerDevice.h"

class PhilipsTuner : public TunerDeviceBase {
public:
    explicit PhilipsTuner(const TunerModelRecord* record);

    int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) override;
    bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) override;
    bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                               uint32_t frequencyHz) override;
    // Needs room for 5 PLL bytes (4 for kinds other than 0x10) and for the IF
    // bytes the kind produces; false without changes when a buffer is short.
    bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode standard,
                         uint32_t frequencyHz) override;
    virtual ~PhilipsTuner();

private:
    // The record of the standard; the first pair's record for a standard the model does not list.
    const TunerBandRecord* BandRecordFor(TvStandardCode standard) const;
    // The kinds with an IF demodulator at I2C address 0x43.
    bool HasIfDemodulator() const;
};
