#include <gtest/gtest.h>

#include <cstring>

#include "GuidText.h"
#include "../support/case_name.h"

namespace {

const char DemuxText[] = "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}";
const GUID Demux = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
const GUID Marker = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};

struct ParseCase {
    const char* name;
    const char* text;
    bool parses;
};

class ParseGuidTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseGuidTextTest, ReadsOnlyABracedGuidText)
{
    const ParseCase& c = GetParam();
    GUID guid = Marker;
    EXPECT_EQ(ParseGuidText(c.text, &guid), c.parses);
    if (c.parses) {
        EXPECT_TRUE(guid == Demux);
    } else {
        EXPECT_TRUE(guid == Marker) << "a refused text leaves the GUID as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseGuidTextTest,
    ::testing::Values(ParseCase{"UpperCase", DemuxText, true},
                      ParseCase{"LowerCaseWithBlanks", "  {afb6c280-2c41-11d3-8a60-0000f81e0e4a}\t\r\n", true},
                      ParseCase{"StrayLetterDropped", "X{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}", true},
                      // Letters of the name that are hexadecimal digits stay and spoil the length.
                      ParseCase{"StoredNameAndClsid", "Dmx|{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}", false},
                      ParseCase{"WithoutBraces", "AFB6C280-2C41-11D3-8A60-0000F81E0E4A", false},
                      ParseCase{"HyphenMisplaced", "{AFB6C2802-C41-11D3-8A60-0000F81E0E4A}", false},
                      ParseCase{"BracesSwapped", "}AFB6C280-2C41-11D3-8A60-0000F81E0E4A{", false},
                      ParseCase{"OneDigitShort", "{AFB6C280-2C41-11D3-8A60-0000F81E0E4}", false},
                      ParseCase{"Empty", "", false}, ParseCase{"Error", "Error", false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(GuidToTextTest, GivesTheBracedUpperCaseTextThatParsesBack)
{
    EXPECT_EQ(GuidToText(Demux), DemuxText);
    EXPECT_EQ(GuidToText(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

    const GUID odd = {0x0000000F, 0xA000, 0x000B, {0xC0, 0x01, 0xFF, 0x00, 0x10, 0x20, 0xAB, 0x0E}};
    GUID back = GUID_NULL;
    ASSERT_TRUE(ParseGuidText(GuidToText(odd), &back));
    EXPECT_TRUE(back == odd);
}

struct BarCase {
    const char* text;
    const char* before;
    const char* after;
};

class BarTextTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarTextTest, SplitsAtTheFirstBar)
{
    const BarCase& c = GetParam();
    EXPECT_EQ(TextBeforeBar(c.text), c.before);
    EXPECT_EQ(TextAfterBar(c.text), c.after);
}

INSTANTIATE_TEST_SUITE_P(Texts, BarTextTest,
                         ::testing::Values(BarCase{"a|b|c", "a", "b|c"}, BarCase{"|x", "", "x"},
                                           BarCase{"x|", "x", ""}, BarCase{"no bar", "", ""},
                                           BarCase{"", "", ""}),
    [](const auto& info) { return case_name(info.param.text); });

TEST(ParseStoredClsidTest, ReadsTheClsidFromTheFirstBrace)
{
    GUID guid = Marker;
    EXPECT_TRUE(ParseStoredClsid("Dmx|{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}", &guid));
    EXPECT_TRUE(guid == Demux);
    guid = Marker;
    EXPECT_FALSE(ParseStoredClsid("Dmx|AFB6C280-2C41-11D3-8A60-0000F81E0E4A", &guid));
    EXPECT_FALSE(ParseStoredClsid("Dmx|{AFB6C280}", &guid));
    EXPECT_TRUE(guid == Marker);
}

}  // namespace
