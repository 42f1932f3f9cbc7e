#include "guid_text.h"

#include <cctype>
#include <cstdio>

namespace winsim {

namespace {

// Braces first and last, hyphens at 9, 14, 19 and 24, hexadecimal digits elsewhere: what the
// scan below then reads holds no blanks, signs or "0x".
bool has_guid_shape(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const bool hyphen_place = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string guid_text(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<GUID> parse_guid(std::string_view text) {
  if (!has_guid_shape(text)) return std::nullopt;
  const std::string copy(text);
  GUID guid{};
  unsigned d4[8];
  int end = 0;
  if (std::sscanf(copy.c_str(), "{%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &guid.Data1, &guid.Data2, &guid.Data3,
                  &d4[0], &d4[1], &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7], &end) != 11 ||
      end != 38)
    return std::nullopt;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = BYTE(d4[i]);
  return guid;
}

}  // namespace winsim
