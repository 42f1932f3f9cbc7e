#include <gtest/gtest.h>

#include "vcl.h"

namespace {

struct TrimCase {
    const char* input;
    const char* both;
    const char* left;
    const char* right;
};

TEST(Trim, RemovesBlanksAndControlCharactersAtTheEndsOnly)
{
    const TrimCase cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"abc", "abc", "abc", "abc"},
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\t\r\nkey\r\n", "key", "key\r\n", "\t\r\nkey"},
        {"\x01\x1f" "x" "\x7f", "x\x7f", "x\x7f", "\x01\x1fx\x7f"},  // DEL is no control here
        {"\xe4" "x ", "\xe4x", "\xe4x ", "\xe4x"},                  // high bytes are letters
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Trim(c.input), c.both);
        EXPECT_EQ(TrimLeft(c.input), c.left);
        EXPECT_EQ(TrimRight(c.input), c.right);
    }
}

TEST(Trim, KeepsEmbeddedZeroBytesInside)
{
    AnsiString s("a\0b", 3);
    EXPECT_EQ(Trim(" " + s + " "), s);
}

TEST(LetterCase, ChangesAsciiLettersOnly)
{
    EXPECT_EQ(UpperCase("Usb\\Vid_04b4&pid_8613 \xe4\xf6"), "USB\\VID_04B4&PID_8613 \xe4\xf6");
    EXPECT_EQ(LowerCase("XN925_Drv [Z]"), "xn925_drv [z]");
}

TEST(Pos, IsOneBasedAndZeroWhenAbsent)
{
    struct Case {
        const char* sub;
        const char* s;
        int expected;
    } const cases[] = {
        {"a", "abc", 1},
        {"c", "abc", 3},
        {"bc", "abcbc", 2},
        {"x", "abc", 0},
        {"", "abc", 0},
        {"abcd", "abc", 0},
        {"A", "abc", 0},  // case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " in " + c.s);
        EXPECT_EQ(Pos(c.sub, c.s), c.expected);
    }
}

}  // namespace
