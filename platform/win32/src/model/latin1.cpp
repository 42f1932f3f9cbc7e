#include "latin1.h"

#include "winsim/machine.h"

namespace winsim {

std::string latin1_to_utf8(std::string_view text) {
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string latin1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      latin1 += char(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (c & 0x1F) <= 3) {
      latin1 += char(((c & 0x1F) << 6) | (text[++i] & 0x3F));
    } else {
      throw MachineError("a text holds a character outside Latin-1");
    }
  }
  return latin1;
}

}  // namespace winsim
