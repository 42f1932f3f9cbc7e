#pragma once
// A double-conversion tuner: eight PLL bytes from the first local
// oscillator's frequency and its VCO band.

#include "ITunerDevice.h"

class SonyTuner : public TunerDeviceBase {
public:
    explicit SonyTuner(const TunerModelRecord* record);

    int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) override;
    bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) override;
    bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                               uint32_t frequencyHz) override;
    // Needs room for 8 PLL bytes; the standard does not matter.
    bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode standard,
                         uint32_t frequencyHz) override;
    virtual ~SonyTuner();
};
