#include "ITunerDevice.h"
#include "ITunerI2cBus.h"

TunerDeviceBase::TunerDeviceBase(const TunerModelRecord* record)
    : record_(record), standards_("TvStandards", static_cast<int>(NTSC_M))
{
    for (const TunerStandardBand& pair : record->standards) {
        if (pair.standard == 0) {
            break;
        }
        if (const char* name = TvStandardName(pair.standard)) {
            standards_.Add(static_cast<int>(pair.standard), name, 0, 1);
        }
    }
}

TunerDeviceBase::~TunerDeviceBase() = default;

TunerBrandCode TunerDeviceBase::GetBrand() const
{
    return record_->brand;
}

TunerKind TunerDeviceBase::GetKind() const
{
    return record_->kind;
}

int32_t TunerDeviceBase::GetId() const
{
    return record_->id;
}

const char* TunerDeviceBase::GetName() const
{
    return record_->name;
}

int32_t TunerDeviceBase::GetStepFrequency(int32_t baseHz, int32_t steps) const
{
    // 32-bit arithmetic that wraps instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(baseHz) + static_cast<uint32_t>(steps) * StepSizeHz);
}

SettingString* TunerDeviceBase::GetStandards()
{
    return &standards_;
}

bool TunerDeviceBase::SupportsStandard(TvStandardCode standard) const
{
    return standards_.HasKey(static_cast<int>(standard));
}

int32_t TunerDeviceBase::GetStepSize() const
{
    return StepSizeHz;
}

bool TunerDeviceBase::TuneInTwoWrites(ITunerI2cBus* bus, uint8_t address, TvStandardCode standard,
                                      uint32_t frequencyHz)
{
    uint8_t bytes[32];
    int length = sizeof bytes;
    int ifLength = 0;
    if (!ComputePllBytes(bytes, &length, nullptr, &ifLength, standard, frequencyHz)) {
        return false;
    }
    bus->Write(address, 4, bytes);
    return bus->Write(address, 4, bytes + 4) != 0;
}

int TunerDeviceBase::ReadStatusByte(ITunerI2cBus* bus, uint8_t address, int* afc, int* locked)
{
    uint8_t status = 0;
    const uint8_t result = bus->ReadByte(address, 1, &status);
    if (result == 1) {
        *locked = (status & 0xC0) == 0xC0 ? 1 : 0;
        *afc = static_cast<int8_t>(status) - 1;
    }
    return result;
}
