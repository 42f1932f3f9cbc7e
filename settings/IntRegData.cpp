#include "IntRegData.h"

#include "ITavikSetting.h"

IntRegData::IntRegData(const char* name, int value) : current_(value), default_(value), previous_(value)
{
    if (name != nullptr) {
        name_ = name;
    }
}

IntRegData::IntRegData(int32_t paramId, const ITavikSetting* source, int defaultValue)
    : current_(defaultValue), default_(defaultValue), previous_(defaultValue), id_(paramId)
{
    if (source != nullptr) {
        name_ = source->GetKeyName(paramId);
        current_ = source->GetInt(paramId, defaultValue);
    }
}

int IntRegData::GetValue() const
{
    return current_;
}

void IntRegData::SetValue(int value)
{
    if (value != current_) {
        previous_ = current_;
    }
    current_ = value;
}

int IntRegData::GetDefault() const
{
    return default_;
}

void IntRegData::Revert()
{
    SetValue(previous_);
}

void IntRegData::Commit()
{
    previous_ = GetValue();
}

const char* IntRegData::GetName() const
{
    return name_ ? name_->c_str() : nullptr;
}

int IntRegData::GetPrevious() const
{
    return previous_;
}

void IntRegData::SetDefault(int value)
{
    default_ = value;
}

int IntRegData::Reserved8() const
{
    return 0;
}

int32_t IntRegData::GetId() const
{
    return id_;
}
