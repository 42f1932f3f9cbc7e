#include "MicroTuneTuner.h"

MicroTuneTuner::MicroTuneTuner(const TunerModelRecord* record) : TunerDeviceBase(record) {}

MicroTuneTuner::~MicroTuneTuner() = default;

int MicroTuneTuner::ReadStatus(ITunerI2cBus*, uint8_t, int*, int*)
{
    return 1;
}

bool MicroTuneTuner::Tune(ITunerI2cBus*, uint8_t, TvStandardCode, uint32_t)
{
    return true;
}

bool MicroTuneTuner::TuneWithIfDemodulator(ITunerI2cBus*, uint8_t, TvStandardCode, uint32_t)
{
    return true;
}

bool MicroTuneTuner::ComputePllBytes(uint8_t*, int*, uint8_t*, int*, TvStandardCode, uint32_t)
{
    return false;
}
