#include "XceiveTuner.h"

#include <algorithm>
#include <cstring>

namespace {

// Zeroes up to four bytes of the buffer and gives how many.
int ZeroFour(uint8_t* buffer, int capacity)
{
    const int count = buffer != nullptr ? std::clamp(capacity, 0, 4) : 0;
    if (count > 0) {
        std::memset(buffer, 0, static_cast<size_t>(count));
    }
    return count;
}

}  // namespace

XceiveTuner::XceiveTuner(const TunerModelRecord* record) : TunerDeviceBase(record) {}

XceiveTuner::~XceiveTuner() = default;

bool XceiveTuner::ComputePllBytes(uint8_t* pll, int* pllLength, uint8_t* ifBytes, int* ifLength, TvStandardCode,
                                  uint32_t)
{
    *pllLength = ZeroFour(pll, *pllLength);
    *ifLength = ZeroFour(ifBytes, *ifLength);
    return false;
}

bool XceiveTuner::TuneWithIfDemodulator(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                                        uint32_t frequencyHz)
{
    return TuneInTwoWrites(bus, address, standard, frequencyHz);
}

bool XceiveTuner::Tune(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard, uint32_t frequencyHz)
{
    return TuneWithIfDemodulator(bus, address, standard, frequencyHz);
}

int XceiveTuner::ReadStatus(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked)
{
    return ReadStatusByte(bus, address, afc, locked);
}
