#include "TavikSettingBase.h"

#include <windows.h>

#include <utility>

#include <vcl/SysUtils.h>

#include "HKLM_RegDataRW.h"
#include "ParamId.h"
#include "ParamIndex.h"
#include "SettingDefaults.h"

namespace {
const char ErrorText[] = "Error";
}

TavikSettingBase::TavikSettingBase(int productNumber, int installDriver)
{
    ResetToDefaults(productNumber);
    SetInt(ParamId::InstallDriver, installDriver);
}

TavikSettingBase::TavikSettingBase(int productNumber, int installDriver, const char* name)
    : TavikSettingBase(productNumber, installDriver)
{
    SetName(name);
}

TavikSettingBase::TavikSettingBase(const ITavikSetting* source)
    : control_(source->GetControl())
{
    ResetToDefaults(source->GetHardwareId());
    CopyFrom(source);
    SetName(source->GetName());
}

TavikSettingBase::~TavikSettingBase() = default;

void TavikSettingBase::ResetToDefaults(int productNumber)
{
    params_.clear();
    params_.reserve(ParamIndex::Rows().size());
    for (const ParamKeyEntry* entry : ParamIndex::Rows()) {
        params_.emplace_back(entry);
    }
    for (int i = 0; i < ParamIndex::RepeatedIdCount(); ++i) {
        OutputDebugStringA("tavikParam_tavikParam**********tavikParam***********");
    }
    SetSettingDefaults(*this, productNumber);
}

const TavikParam* TavikSettingBase::Find(int32_t id) const
{
    const int slot = ParamIndex::SlotOfId(id);
    return slot >= 0 ? &params_[static_cast<size_t>(slot)] : nullptr;
}

TavikParam* TavikSettingBase::Find(int32_t id)
{
    return const_cast<TavikParam*>(std::as_const(*this).Find(id));
}

int TavikSettingBase::GetHardwareId() const
{
    return GetInt(ParamId::Q_HardwareID, 0);
}

void TavikSettingBase::SetHardwareId(int value)
{
    SetInt(ParamId::Q_HardwareID, value);
}

int TavikSettingBase::GetHardwareSubId() const
{
    return GetInt(ParamId::Q_HardwareSubID, 0);
}

const char* TavikSettingBase::GetName() const
{
    return name_.c_str();
}

void TavikSettingBase::SetName(const char* name)
{
    name_ = std::string(name != nullptr ? name : "");
}

void TavikSettingBase::CopyFrom(const ITavikSetting* source)
{
    for (const TavikParam& param : params_) {
        const int32_t id = param.GetEntry()->ParamID;
        SetString(id, source->GetString(id));
    }
}

const char* TavikSettingBase::GetKeyName(int32_t id) const
{
    const TavikParam* param = Find(id);
    return param != nullptr ? param->GetEntry()->key : ErrorText;
}

const char* TavikSettingBase::GetString(int32_t id) const
{
    const TavikParam* param = Find(id);
    return param != nullptr ? param->GetValue() : ErrorText;
}

int TavikSettingBase::GetInt(int32_t id, int defaultValue) const
{
    const TavikParam* param = Find(id);
    if (param == nullptr) {
        return -1;
    }
    return StrToIntDef(param->GetValue(), defaultValue);
}

void TavikSettingBase::SetControl(TControl* control)
{
    control_ = control;
}

TControl* TavikSettingBase::GetControl() const
{
    return control_;
}

void TavikSettingBase::SetInt(int32_t id, int value)
{
    if (TavikParam* param = Find(id)) {
        param->SetInt(value);
    }
}

void TavikSettingBase::SetString(int32_t id, const char* text)
{
    if (TavikParam* param = Find(id)) {
        param->SetValue(text);
    }
}

int TavikSettingBase::Reserved13(int32_t, int32_t, int32_t)
{
    return 0;
}

void TavikSettingBase::Reserved14(int32_t, int32_t, int32_t) {}

// The registry operations open the key for writing, which creates it.

int TavikSettingBase::ReadRegInt(const char* keyPath, const char* valueName)
{
    HKLM_RegDataRW reg(keyPath, 0);
    int value = 0;
    if (reg.IsOpen()) {
        reg.ReadInt(valueName, &value);
    }
    return value;
}

void TavikSettingBase::WriteRegInt(const char* keyPath, const char* valueName, int value)
{
    HKLM_RegDataRW reg(keyPath, 0);
    if (reg.IsOpen()) {
        reg.WriteInt(valueName, value);
    }
}

bool TavikSettingBase::ReadRegBinary(const char* keyPath, const char* valueName, void* buffer, int size)
{
    HKLM_RegDataRW reg(keyPath, 0);
    return reg.IsOpen() && reg.ReadBinary(valueName, buffer, size);
}

void TavikSettingBase::WriteRegBinary(const char* keyPath, const char* valueName, const void* buffer, int size)
{
    HKLM_RegDataRW reg(keyPath, 0);
    if (reg.IsOpen()) {
        reg.WriteBinary(valueName, buffer, size);
    }
}

bool TavikSettingBase::ReadRegString(const char* keyPath, const char* valueName, char* buffer, int size)
{
    HKLM_RegDataRW reg(keyPath, 0);
    return reg.IsOpen() && reg.ReadString(valueName, buffer, size);
}

void TavikSettingBase::WriteRegString(const char* keyPath, const char* valueName, const char* text, int32_t)
{
    HKLM_RegDataRW reg(keyPath, 0);
    if (reg.IsOpen()) {
        reg.WriteString(valueName, text);
    }
}
