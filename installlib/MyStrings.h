#pragma once
// A fixed-size list of texts filled by the library's process listings. The
// caller allocates it and hands it over by address, so its layout is fixed.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int MyStringsMaxCount = 512;    // entries
inline constexpr int MyStringsTextSize = 1024;   // characters per entry, zero included

struct MyStrings {
    char text[MyStringsMaxCount][MyStringsTextSize];
    int32_t count;  // entries in use, from the first

    // Empty list: count 0 and every entry zeroed.
    MyStrings() : count(0) { std::memset(text, 0, sizeof(text)); }

    bool Full() const { return count < 0 || count >= MyStringsMaxCount; }

    // Appends a copy of s (cut to fit an entry) after the counted entries;
    // false, and nothing changed, when the list is full.
    bool Add(const char* s)
    {
        if (Full())
            return false;
        std::strncpy(text[count], s, MyStringsTextSize - 1);
        text[count][MyStringsTextSize - 1] = '\0';
        ++count;
        return true;
    }
};

static_assert(sizeof(MyStrings) == 524292);
static_assert(offsetof(MyStrings, text) == 0);
static_assert(offsetof(MyStrings, count) == 524288);
