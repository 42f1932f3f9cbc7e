#include "TavikParam.h"

TavikParam::TavikParam(const ParamKeyEntry* entry) : entry_(entry) {}

void TavikParam::SetValue(const char* text)
{
    // Copy first: the text may be this value's own.
    value_ = std::string(text != nullptr ? text : "");
}

void TavikParam::SetInt(int value)
{
    value_ = std::to_string(value);
}

const char* TavikParam::GetValue() const
{
    return value_.c_str();
}

const ParamKeyEntry* TavikParam::GetEntry() const
{
    return entry_;
}
