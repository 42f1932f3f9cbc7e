#include "MaxLinearTuner.h"

MaxLinearTuner::MaxLinearTuner(const TunerModelRecord* record) : TunerDeviceBase(record) {}

MaxLinearTuner::~MaxLinearTuner() = default;

int MaxLinearTuner::ReadStatus(ITunerI2cBus*, uint8_t, int*, int*)
{
    return 0;
}

bool MaxLinearTuner::Tune(ITunerI2cBus*, uint8_t, TvStandardCode, uint32_t)
{
    return false;
}

bool MaxLinearTuner::TuneWithIfDemodulator(ITunerI2cBus*, uint8_t, TvStandardCode, uint32_t)
{
    return false;
}

bool MaxLinearTuner::ComputePllBytes(uint8_t*, int*, uint8_t*, int*, TvStandardCode, uint32_t)
{
    return false;
}

int32_t MaxLinearTuner::GetStepSize() const
{
    return 0;
}
