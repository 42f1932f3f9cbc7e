#include "code_pages.h"

#include <array>
#include <optional>

namespace winsim {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves free map to the control
// characters of the same value, so every byte has a character and converts back.
constexpr std::array<char16_t, 32> kWestern80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t western_to_utf16(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWestern80[byte - 0x80] : char16_t(byte);
}

std::optional<char> utf16_to_western(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
  for (size_t i = 0; i < kWestern80.size(); ++i)
    if (kWestern80[i] == c) return char(0x80 + i);
  return std::nullopt;
}

// The ANSI code page of each primary language; languages not listed use Windows-1252.
struct LanguageCodePage {
  WORD primary_language;
  UINT code_page;
};
constexpr LanguageCodePage kLanguageCodePages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x05, 1250}, {0x08, 1253}, {0x0D, 1255}, {0x0E, 1250}, {0x11, 932},
    {0x12, 949},  {0x15, 1250}, {0x18, 1250}, {0x19, 1251}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250},
    {0x1E, 874},  {0x1F, 1254}, {0x20, 1256}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257},
    {0x26, 1257}, {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2F, 1251},
};
constexpr WORD kChinese = 0x04;
constexpr WORD kSimplifiedChinese[] = {0x02, 0x04};  // PRC, Singapore

// One UTF-8 lead byte: how many bytes follow and the range of the first of them (the others are
// 80-BF). The ranges leave out overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Lead {
  unsigned char first, last;
  int following;
  unsigned char low, high;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// Decodes the sequence at bytes[at]: the number of bytes it takes and its code point, or the
// length of its maximal ill-formed part without a code point.
struct Utf8Sequence {
  size_t length;
  std::optional<char32_t> code_point;
};

Utf8Sequence decode_utf8_at(std::string_view bytes, size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, char32_t(lead)};
  for (const Utf8Lead& form : kUtf8Leads) {
    if (lead < form.first || lead > form.last) continue;
    char32_t code_point = lead & (0x3F >> form.following);
    for (int i = 1; i <= form.following; ++i) {
      if (at + i >= bytes.size()) return {size_t(i), std::nullopt};
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      const unsigned char low = i == 1 ? form.low : 0x80;
      const unsigned char high = i == 1 ? form.high : 0xBF;
      if (next < low || next > high) return {size_t(i), std::nullopt};
      code_point = (code_point << 6) | (next & 0x3F);
    }
    return {size_t(form.following) + 1, code_point};
  }
  return {1, std::nullopt};
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += char16_t(code_point);
    return;
  }
  code_point -= 0x10000;
  out += char16_t(0xD800 + (code_point >> 10));
  out += char16_t(0xDC00 + (code_point & 0x3FF));
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += char(code_point);
  } else if (code_point < 0x800) {
    out += char(0xC0 | (code_point >> 6));
    out += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += char(0xE0 | (code_point >> 12));
    out += char(0x80 | ((code_point >> 6) & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  } else {
    out += char(0xF0 | (code_point >> 18));
    out += char(0x80 | ((code_point >> 12) & 0x3F));
    out += char(0x80 | ((code_point >> 6) & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  }
}

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at text[at] and the units it takes; nullopt for a lone surrogate.
std::pair<size_t, std::optional<char32_t>> decode_utf16_at(std::u16string_view text, size_t at) {
  const char16_t unit = text[at];
  if (high_surrogate(unit) && at + 1 < text.size() && low_surrogate(text[at + 1]))
    return {2, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[at + 1]) - 0xDC00)};
  if (high_surrogate(unit) || low_surrogate(unit)) return {1, std::nullopt};
  return {1, char32_t(unit)};
}

}  // namespace

UINT ansi_code_page(LANGID system_langid) {
  const WORD primary = system_langid & 0x3FF;
  const WORD sub = system_langid >> 10;
  if (primary == kChinese) {
    for (WORD simplified : kSimplifiedChinese)
      if (sub == simplified) return 936;
    return 950;
  }
  for (const LanguageCodePage& entry : kLanguageCodePages)
    if (entry.primary_language == primary) return entry.code_page;
  return kWestern;
}

bool code_page_installed(UINT code_page) { return code_page == kWestern || code_page == kUtf8; }

WideText decode_code_page(UINT code_page, std::string_view bytes) {
  WideText result;
  if (code_page == kWestern) {
    for (char byte : bytes) result.text += western_to_utf16(static_cast<unsigned char>(byte));
    return result;
  }
  for (size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = decode_utf8_at(bytes, at);
    if (sequence.code_point) {
      append_utf16(result.text, *sequence.code_point);
    } else {
      result.text += kReplacement;
      result.invalid = true;
    }
    at += sequence.length;
  }
  return result;
}

NarrowText encode_code_page(UINT code_page, std::u16string_view text, char default_char) {
  NarrowText result;
  for (size_t at = 0; at < text.size();) {
    const auto [length, code_point] = decode_utf16_at(text, at);
    at += length;
    if (code_page == kUtf8) {
      if (!code_point) result.invalid = true;
      append_utf8(result.text, code_point.value_or(kReplacement));
      continue;
    }
    std::optional<char> byte = length == 1 ? utf16_to_western(char16_t(code_point.value_or(kReplacement)))
                                           : std::nullopt;
    if (!byte) result.used_default = true;
    result.text += byte.value_or(default_char);
  }
  return result;
}

}  // namespace winsim
