#include <gtest/gtest.h>

#include <climits>

#include "vcl.h"

namespace {

struct IntCase {
    const char* text;
    bool valid;
    int value;
};

const IntCase kIntCases[] = {
    {"0", true, 0},
    {"925", true, 925},
    {"-17", true, -17},
    {"+17", true, 17},
    {"  42", true, 42},  // leading blanks are skipped
    {"007", true, 7},
    {"$FF", true, 255},
    {"$ff", true, 255},
    {"-$10", true, -16},
    {"0x1A", true, 26},
    {"0X1a", true, 26},
    {"x10", true, 16},
    {"$FFFFFFFF", true, -1},  // hex takes the 32-bit pattern
    {"$80000000", true, INT_MIN},
    {"2147483647", true, INT_MAX},
    {"-2147483648", true, INT_MIN},
    {"2147483648", false, 0},  // decimal overflow
    {"-2147483649", false, 0},
    {"$100000000", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"-", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"42 ", false, 0},  // trailing blanks are not
    {"4 2", false, 0},
    {"12abc", false, 0},
    {"$G1", false, 0},
    {"1.5", false, 0},
    {"--1", false, 0},
};

TEST(StrToIntDef, GivesTheValueOrTheDefault)
{
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntDef(c.text, -555), c.valid ? c.value : -555);
    }
}

TEST(StrToInt, RaisesConvertErrorNamingTheText)
{
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(StrToInt(c.text), c.value);
            continue;
        }
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

TEST(StrToInt, ConvertErrorIsAnException)
{
    EXPECT_THROW(StrToInt("abc"), Exception);
    EXPECT_THROW(StrToInt("abc"), std::exception);
}

TEST(IntToStr, WritesDecimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-925), "-925");
    EXPECT_EQ(IntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(IntToStr(4294967295u), "4294967295");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

TEST(IntToHex, PadsAndUsesTheWidthOfTheValue)
{
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(0x4b4, 4), "04B4");
    EXPECT_EQ(IntToHex(0xabcdef, 2), "ABCDEF");  // never cut
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(std::uint16_t{0x8613}, 8), "00008613");
}

TEST(Format, FormatsLikePrintf)
{
    EXPECT_EQ(Format("%s=%d", "Q_HardwareID", 925), "Q_HardwareID=925");
    EXPECT_EQ(Format("VID_%04X&PID_%04X", 0x4b4u, 0x8613u), "VID_04B4&PID_8613");
    EXPECT_EQ(Format("%s", ""), "");
    std::string big(5000, 'z');
    EXPECT_EQ(Format("[%s]", big.c_str()), "[" + big + "]");
}

}  // namespace
