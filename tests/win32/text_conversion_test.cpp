// The ANSI code page per locale and text conversions between Windows-1252, UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

class TextConversion : public ::testing::Test {
 protected:
  std::shared_ptr<winsim::Machine> machine = winsim::MachineBuilder("xp32").make_current();
};

// Both directions through the size query and an exact buffer.
std::u16string to_wide(UINT code_page, const std::string& bytes, DWORD flags = 0) {
  const int size = MultiByteToWideChar(code_page, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  std::u16string wide(size_t(size), u'\0');
  if (size > 0) {
    EXPECT_EQ(MultiByteToWideChar(code_page, flags, bytes.data(), int(bytes.size()), wide.data(), size), size);
  }
  return wide;
}

std::string to_narrow(UINT code_page, const std::u16string& wide, BOOL* used_default = nullptr,
                      const char* default_char = nullptr) {
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), nullptr, 0, default_char,
                                       used_default);
  std::string bytes(size_t(size), '\0');
  if (size > 0) {
    EXPECT_EQ(WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), bytes.data(), size, default_char,
                                  used_default),
              size);
  }
  return bytes;
}

struct LocaleCase {
  const char* label;
  LANGID system_langid;
  UINT code_page;
};
WIN32_CASE_PRINTER(LocaleCase)

class AnsiCodePages : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(AnsiCodePages, FollowTheSystemLocale) {
  const LocaleCase& c = GetParam();
  auto machine = winsim::MachineBuilder("xp32").locale(0x0409, c.system_langid).make_current();
  EXPECT_EQ(GetACP(), c.code_page);
  char16_t wide[4] = {};
  const int converted = MultiByteToWideChar(CP_ACP, 0, "a\xE9", 2, wide, 4);
  if (c.code_page == 1252) {
    EXPECT_EQ(converted, 2);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9");
  } else {  // the machine has no table for it
    EXPECT_EQ(converted, 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, AnsiCodePages,
                         ::testing::Values(LocaleCase{"en-US", 0x0409, 1252}, LocaleCase{"de-DE", 0x0407, 1252},
                                           LocaleCase{"fr-FR", 0x040C, 1252}, LocaleCase{"pl-PL", 0x0415, 1250},
                                           LocaleCase{"ru-RU", 0x0419, 1251}, LocaleCase{"ja-JP", 0x0411, 932},
                                           LocaleCase{"zh-CN", 0x0804, 936}, LocaleCase{"zh-TW", 0x0404, 950}),
                         [](const auto& info) { return case_name(info.param.label); });

struct RoundTripCase {
  const char* label;
  UINT code_page;
  std::string bytes;
  std::u16string wide;
};
WIN32_CASE_PRINTER(RoundTripCase)

class RoundTrips : public TextConversion, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrips, ConvertBothWays) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(to_wide(c.code_page, c.bytes), c.wide);
  BOOL used_default = TRUE;
  EXPECT_EQ(to_narrow(c.code_page, c.wide, c.code_page == CP_UTF8 ? nullptr : &used_default), c.bytes);
  if (c.code_page != CP_UTF8) {
    EXPECT_FALSE(used_default);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrips,
    ::testing::Values(RoundTripCase{"ascii", CP_ACP, "Setup.ini", u"Setup.ini"},
                      RoundTripCase{"latin letters", CP_ACP, "caf\xE9 \xC4\xF6\xFC\xDF", u"caf\u00E9 \u00C4\u00F6\u00FC\u00DF"},
                      RoundTripCase{"western 80-9F", 1252, "\x80\x82\x8A\x8C\x99\x9F",
                                    u"\u20AC\u201A\u0160\u0152\u2122\u0178"},
                      RoundTripCase{"free western bytes", CP_ACP, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
                      RoundTripCase{"utf-8 two and three bytes", CP_UTF8, "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
                      RoundTripCase{"utf-8 four bytes", CP_UTF8, "\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},
                      RoundTripCase{"utf-8 highest code point", CP_UTF8, "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}),
    [](const auto& info) { return case_name(info.param.label); });

struct IllFormedCase {
  const char* label;
  std::string bytes;
  std::u16string replaced;
};
WIN32_CASE_PRINTER(IllFormedCase)

class IllFormedUtf8 : public TextConversion, public ::testing::WithParamInterface<IllFormedCase> {};

TEST_P(IllFormedUtf8, IsReplacedOrRefused) {
  const IllFormedCase& c = GetParam();
  EXPECT_EQ(to_wide(CP_UTF8, c.bytes), c.replaced);
  char16_t wide[16];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), wide, 16), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IllFormedUtf8,
    ::testing::Values(IllFormedCase{"stray continuation", "a\x80z", u"a\uFFFDz"},
                      IllFormedCase{"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      IllFormedCase{"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                      IllFormedCase{"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      IllFormedCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      IllFormedCase{"cut before the next letter", "\xE2\x82z", u"\uFFFDz"},
                      IllFormedCase{"cut at the end", "z\xF0\x9F\x98", u"z\uFFFD"},
                      IllFormedCase{"invalid lead", "\xFF", u"\uFFFD"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST_F(TextConversion, CharactersWesternLacksBecomeTheDefaultCharacter) {
  BOOL used_default = FALSE;
  EXPECT_EQ(to_narrow(CP_ACP, u"A\u0100B\u0080", &used_default), "A?B?");
  EXPECT_TRUE(used_default);
  EXPECT_EQ(to_narrow(CP_ACP, u"x\xD83D\xDE00y", &used_default, "#"), "x#y");  // one per character
  EXPECT_TRUE(used_default);
  EXPECT_EQ(to_narrow(CP_ACP, u"lone \xDC00", &used_default), "lone ?");
}

TEST_F(TextConversion, LoneSurrogatesInUtf8) {
  EXPECT_EQ(to_narrow(CP_UTF8, u"a\xD800z"), "a\xEF\xBF\xBDz");
  char bytes[16];
  const std::u16string lone = u"a\xDC00";
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 2, bytes, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(TextConversion, SizesCountTheZeroOnlyForZeroTerminatedInput) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", 5, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", 3, nullptr, 0, nullptr, nullptr), 3);

  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"ab\0x", 4));
  char narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, narrow, 4, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(narrow, 4), "abxx");
}

TEST_F(TextConversion, TooSmallBufferFails) {
  char16_t wide[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  char narrow[3];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, narrow, 3, nullptr, nullptr), 3);
}

struct BadCallCase {
  const char* label;
  std::function<int()> call;
  DWORD error;
};
WIN32_CASE_PRINTER(BadCallCase)

class BadConversionCalls : public TextConversion, public ::testing::WithParamInterface<BadCallCase> {};

TEST_P(BadConversionCalls, FailWithTheDocumentedError) {
  SetLastError(0);
  EXPECT_EQ(GetParam().call(), 0);
  EXPECT_EQ(GetLastError(), GetParam().error);
}

char16_t g_wide[8];
char g_narrow[8];
BOOL g_used;

INSTANTIATE_TEST_SUITE_P(
    Calls, BadConversionCalls,
    ::testing::Values(
        BadCallCase{"no input", [] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, g_wide, 8); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"zero length", [] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, g_wide, 8); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"length below -1", [] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, g_wide, 8); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"size without buffer", [] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 8); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"same buffer",
                    [] { return MultiByteToWideChar(CP_ACP, 0, g_narrow, 1, reinterpret_cast<LPWSTR>(g_narrow), 4); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"code page not installed", [] { return MultiByteToWideChar(437, 0, "a", 1, g_wide, 8); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"utf-8 with precomposed",
                    [] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, g_wide, 8); },
                    ERROR_INVALID_FLAGS},
        BadCallCase{"western composite", [] { return MultiByteToWideChar(CP_ACP, MB_COMPOSITE, "a", 1, g_wide, 8); },
                    ERROR_INVALID_FLAGS},
        BadCallCase{"wide zero length",
                    [] { return WideCharToMultiByte(CP_ACP, 0, u"a", 0, g_narrow, 8, nullptr, nullptr); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"utf-8 with used-default flag",
                    [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, g_narrow, 8, nullptr, &g_used); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"utf-8 with default character",
                    [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, g_narrow, 8, "?", nullptr); },
                    ERROR_INVALID_PARAMETER},
        BadCallCase{"western with invalid-chars flag",
                    [] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, g_narrow, 8, nullptr, nullptr); },
                    ERROR_INVALID_FLAGS},
        BadCallCase{"western composite check",
                    [] { return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, u"a", 1, g_narrow, 8, nullptr, nullptr); },
                    ERROR_INVALID_FLAGS}),
    [](const auto& info) { return case_name(info.param.label); });

}  // namespace
