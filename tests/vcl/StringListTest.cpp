#include <gtest/gtest.h>

#include <vector>

#include "vcl.h"

namespace {

std::vector<AnsiString> LinesOf(const TStringList& list)
{
    std::vector<AnsiString> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

TEST(StringList, SetTextSplitsAtEveryKindOfLineEnd)
{
    struct Case {
        AnsiString text;
        std::vector<AnsiString> lines;
    } const cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},  // LF CR is two line ends
        {"a\r\r\n", {"a", ""}},
        {"[s]\r\nk = v \r\n", {"[s]", "k = v "}},  // lines are not trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(LinesOf(list), c.lines);
    }
}

TEST(StringList, TextEndsEveryLineWithCrLf)
{
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("[XN925]");
    list.Add("");
    list.Add("Q_HardwareID=925");
    EXPECT_EQ(list.Text(), "[XN925]\r\n\r\nQ_HardwareID=925\r\n");
}

TEST(StringList, EditsByIndex)
{
    TStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("d"), 1);
    list.Insert(0, "a");
    list.Insert(2, "c");
    list.Insert(4, "e");  // at the end
    EXPECT_EQ(LinesOf(list), (std::vector<AnsiString>{"a", "b", "c", "d", "e"}));
    list.Delete(1);
    list.Put(0, "A");
    EXPECT_EQ(LinesOf(list), (std::vector<AnsiString>{"A", "c", "d", "e"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexOutsideTheListRaises)
{
    TStringList list;
    list.Add("only");
    EXPECT_THROW(list.Strings(1), EStringListError);
    EXPECT_THROW(list.Strings(-1), EStringListError);
    EXPECT_THROW(list.Put(1, "x"), EStringListError);
    EXPECT_THROW(list.Delete(1), EStringListError);
    EXPECT_THROW(list.Insert(2, "x"), EStringListError);
    EXPECT_THROW(list.Names(3), EStringListError);
    try {
        list.Strings(7);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "List index out of bounds (7)");
    }
    EXPECT_EQ(LinesOf(list), std::vector<AnsiString>{"only"});
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive)
{
    TStringList list;
    list.Add("USB\\VID_04B4");
    list.Add("usb\\vid_04b4");
    EXPECT_EQ(list.IndexOf("usb\\VID_04b4"), 0);
    EXPECT_EQ(list.IndexOf("missing"), -1);
    list.CaseSensitive = true;
    EXPECT_EQ(list.IndexOf("usb\\vid_04b4"), 1);
    EXPECT_EQ(list.IndexOf("usb\\VID_04b4"), -1);
}

TEST(StringList, NamesAndValues)
{
    TStringList list;
    list.Add("no separator");
    list.Add("CmdLineParameter==/s /x=1");
    list.Add("Key=first");
    list.Add("key=second");
    list.Add("=empty name");

    EXPECT_EQ(list.Names(0), "");
    EXPECT_EQ(list.Names(1), "CmdLineParameter");
    EXPECT_EQ(list.Names(4), "");
    EXPECT_EQ(list.Values("CmdLineParameter"), "=/s /x=1");  // split at the first "="
    EXPECT_EQ(list.Values("KEY"), "first");                  // first match, any case
    EXPECT_EQ(list.Values("no separator"), "");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.IndexOfName("key"), 2);

    list.SetValue("KEY", "changed");
    EXPECT_EQ(list.Strings(2), "KEY=changed");
    list.SetValue("New", "v");
    EXPECT_EQ(list.Strings(list.Count() - 1), "New=v");
    list.SetValue("New", "");
    EXPECT_EQ(list.IndexOfName("New"), -1);
    list.SetValue("absent", "");  // deleting a missing name changes nothing
    EXPECT_EQ(list.Count(), 5);
}

}  // namespace
