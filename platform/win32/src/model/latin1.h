// Names and texts of the machine are ANSI (here Latin-1); JSON wants UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace winsim {

std::string latin1_to_utf8(std::string_view text);
// Throws MachineError for a character outside Latin-1.
std::string utf8_to_latin1(std::string_view text);

}  // namespace winsim
