#include "MachineFixture.h"

#include "vcl.h"

namespace {

class StringListFiles : public MachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32")
                .file("C:\\Data\\mixed.txt", "crlf\r\nlf\ncr\rlast")
                .file("C:\\Data\\locked.txt", "old\r\n", FILE_ATTRIBUTE_READONLY));
    }
};

TEST_F(StringListFiles, LoadReadsEveryLineEnd)
{
    TStringList list;
    list.Add("replaced");
    list.LoadFromFile("c:\\DATA\\Mixed.TXT");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Strings(0), "crlf");
    EXPECT_EQ(list.Strings(1), "lf");
    EXPECT_EQ(list.Strings(2), "cr");
    EXPECT_EQ(list.Strings(3), "last");
}

TEST_F(StringListFiles, SaveWritesCrLfAndReplacesTheFile)
{
    TStringList list;
    list.LoadFromFile("C:\\Data\\mixed.txt");
    list.SaveToFile("C:\\Data\\mixed.txt");
    EXPECT_EQ(machine().files().read("C:\\Data\\mixed.txt"), "crlf\r\nlf\r\ncr\r\nlast\r\n");

    TStringList empty;
    empty.SaveToFile("C:\\Data\\mixed.txt");
    EXPECT_EQ(machine().files().read("C:\\Data\\mixed.txt"), "");
}

TEST_F(StringListFiles, LargeFilesRoundTrip)
{
    TStringList list;
    for (int i = 0; i < 20000; ++i)
        list.Add("Key" + IntToStr(i) + "=" + AnsiString(i % 50, 'v'));
    list.SaveToFile("C:\\Data\\big.ini");
    TStringList read;
    read.LoadFromFile("C:\\Data\\big.ini");
    EXPECT_EQ(read.Text(), list.Text());
}

TEST_F(StringListFiles, OpenAndCreateFailuresRaiseWithTheSystemReason)
{
    TStringList list;
    list.Add("kept");
    try {
        list.LoadFromFile("C:\\Data\\missing.txt");
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file \"C:\\Data\\missing.txt\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(list.Count(), 1);

    EXPECT_THROW(list.SaveToFile("C:\\NoFolder\\x.txt"), EFCreateError);
    EXPECT_THROW(list.SaveToFile("C:\\Data\\locked.txt"), EFCreateError);
    EXPECT_EQ(machine().files().read("C:\\Data\\locked.txt"), "old\r\n");
}

TEST_F(StringListFiles, SysErrorMessageDropsThePeriodAndLineEnd)
{
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified");
}

}  // namespace
