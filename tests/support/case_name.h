// Readable names for parameterised test cases, so that test lists and ctest show what a case is.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

// A case name from any text: letters and digits stay, every other character becomes "_".
inline std::string case_name(std::string_view text)
{
    if (text.empty()) {
        return "empty";
    }
    std::string name;
    for (char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}
