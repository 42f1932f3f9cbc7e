#pragma once
// One tuner model: what it is, which TV standards it receives and how its
// PLL is programmed for a channel frequency.

#include <cstdint>

#include "SettingString.h"
#include "TunerModels.h"

class ITunerI2cBus;

class ITunerDevice {
public:
    virtual TunerBrandCode GetBrand() const = 0;
    virtual TunerKind GetKind() const = 0;
    virtual int32_t GetId() const = 0;
    virtual const char* GetName() const = 0;
    // base + n steps of 62.5 kHz.
    virtual int32_t GetStepFrequency(int32_t baseHz, int32_t steps) const = 0;
    // Key: TvStandardCode, text: the standard's name.
    virtual SettingString* GetStandards() = 0;
    virtual bool SupportsStandard(TvStandardCode standard) const = 0;
    // Reads the tuner's lock state and frequency error.
    virtual int ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked) = 0;
    virtual bool Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz) = 0;
    virtual bool TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                                       uint32_t frequencyHz) = 0;
    // The lengths are the buffers' capacities on entry and the numbers of
    // bytes produced on return. An IF buffer may be null when its capacity is 0.
    virtual bool ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength,
                                 TvStandardCode standard, uint32_t frequencyHz) = 0;
    virtual int32_t GetStepSize() const = 0;

protected:
    // Owners delete a device through its concrete class.
    ~ITunerDevice() = default;
};

// The model record and its standard list, and what every model answers
// alike; the model classes program the tuner.
class TunerDeviceBase : public ITunerDevice {
public:
    explicit TunerDeviceBase(const TunerModelRecord* record);
    TunerDeviceBase(const TunerDeviceBase&) = delete;
    TunerDeviceBase& operator=(const TunerDeviceBase&) = delete;

    TunerBrandCode GetBrand() const override;
    TunerKind GetKind() const override;
    int32_t GetId() const override;
    const char* GetName() const override;
    int32_t GetStepFrequency(int32_t baseHz, int32_t steps) const override;
    SettingString* GetStandards() override;
    bool SupportsStandard(TvStandardCode standard) const override;
    int32_t GetStepSize() const override;
    virtual ~TunerDeviceBase();

protected:
    static constexpr int32_t StepSizeHz = 62500;

    // Tunes with the eight computed bytes sent in two writes of four; the
    // result is that of the second write.
    bool TuneInTwoWrites(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz);
    // Reads one status byte: bits 7 and 6 set is lock, the byte as a signed
    // number less one the frequency error. Gives the read's result.
    static int ReadStatusByte(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked);

    const TunerModelRecord* record_;

private:
    SettingString standards_;
};
