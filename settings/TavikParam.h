#pragma once
// One setting value and the table row it belongs to.

#include <string>

#include "ParamKeyTable.h"

class TavikParam {
public:
    explicit TavikParam(const ParamKeyEntry* entry);
    virtual ~TavikParam() = default;

    // A null text stores the empty text.
    void SetValue(const char* text);
    void SetInt(int value);
    // Never written values read as the empty text.
    const char* GetValue() const;
    const ParamKeyEntry* GetEntry() const;

private:
    std::string value_;
    const ParamKeyEntry* entry_;
};
