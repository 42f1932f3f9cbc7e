#pragma once
// A tuner the system computes no programming for: every tuning operation
// fails without touching the bus, and it has no step size.

#include "ITunerDevice.h"

class MaxLinearTuner : public TunerDeviceBase {
public:
    explicit MaxLinearTuner(const TunerModelRecord* record);

    int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) override;
    bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) override;
    bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                               uint32_t frequencyHz) override;
    bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode standard,
                         uint32_t frequencyHz) override;
    int32_t GetStepSize() const override;
    virtual ~MaxLinearTuner();
};
