// The code pages of the machine: its ANSI code page by system locale, and text in Windows-1252 and
// UTF-8 converted to and from UTF-16.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace winsim {

inline constexpr UINT kWestern = 1252;
inline constexpr UINT kUtf8 = 65001;

// The ANSI code page that Windows gives a system locale.
UINT ansi_code_page(LANGID system_langid);
// The code pages the machine can convert: Windows-1252 and UTF-8.
bool code_page_installed(UINT code_page);

struct WideText {
  std::u16string text;
  bool invalid = false;  // ill-formed input, each maximal ill-formed part became U+FFFD
};
// Bytes of an installed code page as UTF-16.
WideText decode_code_page(UINT code_page, std::string_view bytes);

struct NarrowText {
  std::string text;
  bool invalid = false;       // a lone surrogate, written as U+FFFD (UTF-8)
  bool used_default = false;  // a character the code page lacks, written as the default character
};
// UTF-16 as bytes of an installed code page; `default_char` stands for what Windows-1252 lacks.
NarrowText encode_code_page(UINT code_page, std::u16string_view text, char default_char);

}  // namespace winsim
