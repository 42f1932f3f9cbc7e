#include "StringRegData.h"

#include "HKLM_RegDataRW.h"

namespace {

const char* TextOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

}  // namespace

StringRegData::StringRegData(const char* valueName, const char* defaultText)
    : value_(TextOrEmpty(defaultText)), default_(TextOrEmpty(defaultText))
{
    if (valueName != nullptr) {
        name_ = valueName;
    }
}

const char* StringRegData::GetValue() const
{
    return value_.c_str();
}

void StringRegData::SetValue(const char* text)
{
    value_ = TextOrEmpty(text);
}

const char* StringRegData::GetDefault() const
{
    return default_.c_str();
}

const char* StringRegData::GetName() const
{
    return name_ ? name_->c_str() : nullptr;
}

int StringRegData::Reserved4() const
{
    return 0;
}

int32_t StringRegData::GetReserved() const
{
    return reserved_;
}

bool StringRegData::LoadFrom(HKLM_RegDataRW* registry)
{
    char buffer[1024];
    if (!registry->ReadString(GetName(), buffer, sizeof buffer)) {
        return false;
    }
    SetValue(buffer);
    return true;
}

bool StringRegData::SaveTo(HKLM_RegDataRW* registry) const
{
    return registry->WriteString(GetName(), value_.c_str());
}
