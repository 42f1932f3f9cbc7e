#pragma once
// The table that ties every setting number to its key text and its kind.

#include <cstdint>

struct ParamKeyEntry {
    int32_t ParamID;
    const char* key;
    int32_t kind;
};

// Kind of the keys that are also written to the "__info" section.
inline constexpr int32_t ParamKindInfo = 209;

inline constexpr int ParamKeyCount = 422;

extern const ParamKeyEntry ParamKeyTable[ParamKeyCount];
