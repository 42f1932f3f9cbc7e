// The INF text as Setup reads it: sections, keys and fields after comments, continuations,
// quotes and %strings%, from ANSI and UTF-16LE files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/inf.h"
#include "test_support.h"

namespace {

// Parses INF texts held in memory and compares what comes out with expected text. Most tests put
// this block in front of their own lines, because the parser refuses a text whose [Version]
// section has no signature. The rendered helper then flattens a section into one string, so that
// keys, field borders and missing sections can all be checked by a single comparison.
const std::string kVersion = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

// A section as "key=field|field" lines, one per line; nullopt when the section is missing.
std::optional<std::string> rendered(const winsim::InfFile& inf, const std::string& name) {
  auto lines = inf.section(name);
  if (!lines) return std::nullopt;
  std::string text;
  for (const auto& line : lines) {
    // A line without a key renders with a leading "=", so "lone" becomes "=lone". A section that
    // exists without lines gives an empty string, which is not the same as nullopt.
    text += std::string(line.key) + "=";
    for (size_t i = 0; i < line.values.size(); ++i) text += (i ? "|" : "") + std::string(line.values[i]);
    text += "\n";
  }
  return text;
}

struct LineCase {
  const char* label;
  std::string body;      // after [Version]
  const char* section;
  const char* expected;  // rendered, or nullptr for a missing section
};
WIN32_CASE_PRINTER(LineCase)

class InfLines : public testing::TestWithParam<LineCase> {};

TEST_P(InfLines, ReadAsSetupReadsThem) {
  const LineCase& c = GetParam();
  auto inf = winsim::InfFile::parse(kVersion + c.body);
  ASSERT_TRUE(inf);
  const std::optional<std::string> text = rendered(*inf, c.section);
  if (!c.expected) {
    // The message is evaluated only when the check fails, that is when text holds a value, so the
    // dereference never meets an empty optional.
    EXPECT_FALSE(text) << *text;
  } else {
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
  }
}

// Strings are replaced before fields are split: %Dev% stands for "x, y" and yields two fields, so
// four written fields become five. "%%" gives one percent sign, and unknown or unclosed names stay
// as written. A comma with nothing beside it still makes a field, so ", b ," has three. Quotes
// protect commas and semicolons, and a doubled quote inside them gives one. A line that starts
// with a quote has no key, even with an equals sign.
const LineCase kLineCases[] = {
    {"plain", "[S]\r\nKey = a , b\r\nlone\r\n", "S", "Key=a|b\n=lone\n"},
    {"comments", "[S] ; models\r\n; whole line\r\nKey = a ; note, with comma\r\n\"x;y\" = 1\r\n", "S",
     "Key=a\n=x;y = 1\n"},
    {"empty values", "[S]\r\nKey = , b ,\r\nOther =\r\n,\r\n", "S", "Key=|b|\nOther=\n=|\n"},
    {"quoted commas", "[S]\r\nKey = \"a, b\", \"say \"\"hi\"\"\" , c\"d\"e\r\n", "S", "Key=a, b|say \"hi\"|cde\n"},
    {"quote before equals keeps no key", "[S]\r\n\"a=b\" = c\r\n", "S", "=a=b = c\n"},
    {"continuations", "[S]\r\nKey = a, \\\r\n  b, \\ ; comment\r\n c\r\nNext = d\r\n", "S", "Key=a|b|c\nNext=d\n"},
    {"continuation at the end", "[S]\r\nKey = a, \\", "S", "Key=a|\n"},
    {"last line without newline", "[S]\r\nKey = a", "S", "Key=a\n"},
    {"strings", "[S]\r\n%Name% = %Dev%, %% , %missing%, %half\r\n[Strings]\r\nname = \"The Name\"\r\nDEV=\"x, y\"\r\n",
     "S", "The Name=x|y|%|%missing%|%half\n"},
    {"strings entry defined twice keeps the last", "[S]\r\nKey = %A%\r\n[Strings]\r\nA = one\r\nA = two\r\n", "S",
     "Key=two\n"},
    {"repeated section", "[S]\r\nA = 1\r\n[Other]\r\nB = 2\r\n[s]\r\nC = 3\r\n", "S", "A=1\nC=3\n"},
    {"any case", "[Models.NTx86]\r\nA = 1\r\n", "models.ntX86", "A=1\n"},
    {"empty section", "[Empty]\r\n[S]\r\nA = 1\r\n", "Empty", ""},
    {"missing section", "[S]\r\nA = 1\r\n", "T", nullptr},
    {"bare newlines", "[S]\nA = 1\n\nB = 2", "S", "A=1\nB=2\n"},
};

INSTANTIATE_TEST_SUITE_P(Inf, InfLines, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(Inf, WithoutASignatureIsNoInf) {
  // The three texts lack the signature in different ways: nothing at all, a [Version] section
  // without it, and a signature in the wrong section.
  for (const std::string text : {"", "[Version]\r\nClass=Media\r\n", "[Other]\r\nSignature=\"$Windows NT$\"\r\n"})
    EXPECT_FALSE(winsim::InfFile::parse(text)) << text;
  EXPECT_TRUE(winsim::InfFile::parse(kVersion));
}

TEST(Inf, LinesBeforeAnySectionBelongToNone) {
  auto inf = winsim::InfFile::parse("stray = 1\r\n[]\r\nlost = 2\r\n" + kVersion);
  ASSERT_TRUE(inf);
  EXPECT_EQ(rendered(*inf, "Version"), "Signature=$Windows NT$\n");
  // The comparison with "" needs a section that is present but empty, as a missing one would be
  // nullopt. So "[]" is found under the empty name, yet the line after it is dropped.
  EXPECT_EQ(rendered(*inf, ""), "");
}

TEST(Inf, Utf16FileReadsAsAnsi) {
  const std::string ansi = kVersion + "[Strings]\r\nN = two\r\n[S]\r\nKey = \"caf\xE9\", %N%\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each byte becomes a 16-bit unit with a zero high byte, low byte first to match the FF FE mark.
  // This works for \xE9 because its code is the same in Unicode.
  for (unsigned char c : ansi) utf16 += {char(c), '\0'};
  // The bytes 01 26 form U+2601, which has no ANSI counterpart and reads as "?". It stands alone
  // without a newline, hence the line "=?".
  utf16 += std::string("\x01\x26", 2);  // a character outside the code page, on a last line
  auto inf = winsim::InfFile::parse(utf16);
  ASSERT_TRUE(inf);
  EXPECT_EQ(rendered(*inf, "S"), "Key=caf\xE9|two\n=?\n");
  EXPECT_EQ(inf->value("Version", "Signature"), "$Windows NT$");
}

TEST(Inf, ValueIsTheFirstMatchWithAnyCase) {
  // "lone" has no key and cannot match. Of "first, x" only the first field is returned, and the
  // later KEY is ignored. A missing key and a missing section both give an empty string, so value
  // cannot tell absence from an empty field.
  auto inf = winsim::InfFile::parse(kVersion + "[S]\r\nlone\r\nkey = first, x\r\nKEY = second\r\n");
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->value("s", "Key"), "first");
  EXPECT_EQ(inf->value("S", "Absent"), "");
  EXPECT_EQ(inf->value("Absent", "Key"), "");
}

// Lines kept after their section is read, moved between containers, still read the same: both
// those that view the file and those whose fields were changed.
TEST(Inf, LinesKeepTheirFieldsWhenMoved) {
  // The four lines cover plain fields, quoted ones, a replaced string and a continuation. The
  // short texts matter: a short std::string usually keeps its characters inside the object, so a
  // view into it would go stale when the line moves.
  auto inf = winsim::InfFile::parse(kVersion +
                                    "[S]\r\nA = x, y\r\n\"q\" , \"r\"\r\nB = %S%\r\nC = \\\r\n  z\r\n[Strings]\r\nS = s\r\n");
  ASSERT_TRUE(inf);
  std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"A", {"x", "y"}}, {"", {"q", "r"}}, {"B", {"s"}}, {"C", {"z"}}};
  std::vector<winsim::InfLine> kept;
  // The section result lives only as long as this loop, so the lines must own or correctly refer
  // to their text afterwards. The parsed file stays alive throughout.
  for (auto&& line : inf->section("S")) kept.push_back(std::move(line));
  std::vector<winsim::InfLine> moved;
  for (auto& line : kept) moved.push_back(std::move(line));  // grows, moving the lines again
  // An assertion that stops the test, because the loop below indexes both vectors by the same
  // position.
  ASSERT_EQ(moved.size(), expected.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_EQ(std::string(moved[i].key), expected[i].first) << i;
    EXPECT_EQ(std::vector<std::string>(moved[i].values.begin(), moved[i].values.end()), expected[i].second) << i;
  }
}

}  // namespace
