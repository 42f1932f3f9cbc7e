#pragma once
// A tuner the system computes no programming for: tuning succeeds without
// writing and the status reads as success with nothing read.

#include "ITunerDevice.h"

class MicroTuneTuner : public TunerDeviceBase {
public:
    explicit MicroTuneTuner(const TunerModelRecord* record);

    int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) override;
    bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) override;
    bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                               uint32_t frequencyHz) override;
    bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode standard,
                         uint32_t frequencyHz) override;
    virtual ~MicroTuneTuner();
};
