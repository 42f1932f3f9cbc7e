#include "PhilipsTuner.h"

#include <algorithm>
#include <cstring>

#include "ITunerI2cBus.h"

namespace {

constexpr uint8_t IfDemodulatorAddress = 0x43;

// The band-switch byte for f in 100 Hz units.
uint8_t BandByte(const TunerBandRecord& band, int32_t f)
{
    if (f > 0 && f < band.split1) {
        return band.bandBytes[0];
    }
    if (f < band.split2) {
        return band.bandBytes[1];
    }
    if (f < band.limit1 || f < band.limit2) {
        return band.bandBytes[2];
    }
    return 0;
}

}  // namespace

PhilipsTuner::PhilipsTuner(const TunerModelRecord* record) : TunerDeviceBase(record) {}

PhilipsTuner::~PhilipsTuner() = default;

bool PhilipsTuner::HasIfDemodulator() const
{
    return GetKind() == TunerKindPllIfDemodAux || GetKind() == TunerKindPllIfDemod;
}

const TunerBandRecord* PhilipsTuner::BandRecordFor(TvStandardCode standard) const
{
    for (const TunerStandardBand& pair : record_->standards) {
        if (pair.standard == 0) {
            break;
        }
        if (pair.standard == standard) {
            return pair.band;
        }
    }
    return record_->standards[0].band;
}

bool PhilipsTuner::ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength,
                                   TvStandardCode standard, uint32_t frequencyHz)
{
    const TunerBandRecord* band = BandRecordFor(standard);
    if (band == nullptr) {
        return false;
    }
    int pllCount = 4;
    int ifCount = 0;  // IF bytes that count
    int ifWritten = 0;  // IF bytes written, zeros included
    if (GetKind() == TunerKindPllIfDemodAux) {
        pllCount = 5;
        ifCount = ifWritten = 4;
    } else if (GetKind() == TunerKindPllIfDemod) {
        ifCount = ifWritten = 3;
    } else {
        ifWritten = std::min(4, *ifLength);
    }
    if (*pllLength < pllCount || *ifLength < ifCount || (ifWritten > 0 && ifBytes == nullptr)) {
        return false;
    }

    const int32_t f = static_cast<int32_t>(frequencyHz) / 100;
    const int32_t n = ((f + band->intermediateFrequency) * 16) / 10000;
    pll[0] = static_cast<uint8_t>(n >> 8);
    pll[1] = static_cast<uint8_t>(n);
    pll[2] = band->controlByte;
    pll[3] = BandByte(*band, f);
    if (pllCount == 5) {
        pll[4] = band->auxiliaryByte;
    }
    if (ifCount > 0) {
        std::memcpy(ifBytes, band->ifDemodulatorBytes, static_cast<size_t>(ifCount));
    } else if (ifWritten > 0) {
        std::memset(ifBytes, 0, static_cast<size_t>(ifWritten));
    }
    *pllLength = pllCount;
    *ifLength = ifCount;
    return true;
}

bool PhilipsTuner::Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz)
{
    uint8_t pll[5];
    uint8_t ifBytes[4];
    int pllLength = sizeof pll;
    int ifLength = sizeof ifBytes;
    if (!ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, standard, frequencyHz)) {
        return false;
    }
    bus->Write(address, 4, pll);
    return true;
}

bool PhilipsTuner::TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                                         uint32_t frequencyHz)
{
    uint8_t pll[5];
    uint8_t ifBytes[4];
    int pllLength = sizeof pll;
    int ifLength = sizeof ifBytes;
    if (!ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, standard, frequencyHz)) {
        return false;
    }
    if (HasIfDemodulator()) {
        bus->WriteSub(IfDemodulatorAddress, 0, 3, ifBytes);
    }
    bus->Write(address, 4, pll);
    return true;
}

int PhilipsTuner::ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked)
{
    uint8_t tunerStatus = 0;
    bus->Read(address, 32, 0, &tunerStatus);
    *locked = (tunerStatus & 0x40) != 0 ? 1 : 0;
    if (HasIfDemodulator()) {
        uint8_t demodulatorStatus = 0;
        bus->Read(IfDemodulatorAddress, 32, 0, &demodulatorStatus);
        const int error = (demodulatorStatus & 0x1E) >> 1;  // a signed 4-bit number
        *afc = error >= 8 ? error - 16 : error;
    } else {
        *afc = tunerStatus & 7;
    }
    return 1;
}
