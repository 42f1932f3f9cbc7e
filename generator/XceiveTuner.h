#pragma once
// A tuner the system computes no programming for: its bytes are zeros and
// the computation fails, so tuning writes nothing. Its status reads as the
// double-conversion tuner's.

#include "ITunerDevice.h"

class XceiveTuner : public TunerDeviceBase {
public:
    explicit XceiveTuner(const TunerModelRecord* record);

    int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) override;
    bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) override;
    bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                               uint32_t frequencyHz) override;
    // Zeroes up to four bytes of each buffer given and reports that many; always false.
    bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode standard,
                         uint32_t frequencyHz) override;
    virtual ~XceiveTuner();
};
