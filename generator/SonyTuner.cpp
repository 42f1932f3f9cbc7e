#include "SonyTuner.h"

#include <cstring>

namespace {

constexpr int SonyPllLength = 8;

struct VcoBand {
    uint32_t upperHz;  // highest local-oscillator frequency of the band
    uint8_t code;
};

const VcoBand SonyVcoBandTable[] = {
    {1360000000, 0}, {1500000000, 1}, {1610000000, 2}, {1740000000, 3}, {1870000000, 4}, {2022000000, 5},
};

const VcoBand* FindVcoBand(uint32_t localOscillatorHz)
{
    for (const VcoBand& band : SonyVcoBandTable) {
        if (band.upperHz >= localOscillatorHz) {
            return &band;
        }
    }
    return nullptr;
}

}  // namespace

SonyTuner::SonyTuner(const TunerModelRecord* record) : TunerDeviceBase(record) {}

SonyTuner::~SonyTuner() = default;

bool SonyTuner::ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength,
                                TvStandardCode, uint32_t frequencyHz)
{
    if (*pllLength > 0) {
        std::memset(pll, 0, static_cast<size_t>(*pllLength));
    }
    if (ifBytes != nullptr && *ifLength > 0) {
        std::memset(ifBytes, 0, static_cast<size_t>(*ifLength));
    }

    uint32_t firstIfHz;
    uint32_t offsetHz;
    if (GetId() == 49) {
        firstIfHz = 45750000;
        offsetHz = firstIfHz + frequencyHz + 1178000000u >= 2021000000u ? 1175000000u : 1178000000u;
    } else if (GetId() == 48) {
        firstIfHz = 58750000;
        offsetHz = 1165000000u;
    } else {
        return false;
    }
    const uint32_t localOscillatorHz = firstIfHz + frequencyHz + offsetHz;
    const VcoBand* band = FindVcoBand(localOscillatorHz);
    if (band == nullptr || *pllLength < SonyPllLength) {
        return false;
    }

    const uint32_t m = localOscillatorHz / 1000000;
    const uint32_t d = offsetHz / 62500;
    const uint8_t bytes[SonyPllLength] = {
        static_cast<uint8_t>((m >> 8) & 0x7F),
        static_cast<uint8_t>(m & 0xFF),
        0x33,
        static_cast<uint8_t>(((band->code & 7) << 4) | 0x01),
        static_cast<uint8_t>(((d >> 8) & 0x7F) | 0x80),
        static_cast<uint8_t>(d & 0xFF),
        static_cast<uint8_t>(0x27 | ((d >> 8) & 0x80)),
        0x02,
    };
    std::memcpy(pll, bytes, sizeof bytes);
    *pllLength = SonyPllLength;
    *ifLength = 0;
    return true;
}

bool SonyTuner::TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                                      uint32_t frequencyHz)
{
    return TuneInTwoWrites(bus, address, standard, frequencyHz);
}

bool SonyTuner::Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz)
{
    return TuneWithIfDemodulator(bus, address, standard, frequencyHz);
}

int SonyTuner::ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked)
{
    return ReadStatusByte(bus, address, afc, locked);
}
