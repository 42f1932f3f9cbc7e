#include "MachineFixture.h"

#include <vector>

#include "vcl.h"

namespace {

const char kIni[] =
    "; settings\r\n"
    "[__info]\r\n"
    "Ap0=setup.exe\r\n"
    "\r\n"
    "[XN925]\r\n"
    "Q_HardwareID=925\r\n"
    "InstallDriver = $39D \r\n"
    "Hex=0x10\r\n"
    "Bad=12abc\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "CmdLineParameter=/s /x=1\r\n"
    "[XN925_Drv]\r\n"
    "InfFile0=a.inf\r\n";

std::vector<AnsiString> LinesOf(const TStringList& list)
{
    std::vector<AnsiString> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

class IniFile : public MachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32")
                .file("C:\\Tool\\drvInstall.ini", kIni)
                .file("C:\\Tool\\locked.ini", "[S]\r\nK=V\r\n", FILE_ATTRIBUTE_READONLY));
    }

    TIniFile ini{"C:\\Tool\\drvInstall.ini"};
};

TEST_F(IniFile, ReadsStringsWithTheProfileRules)
{
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } const cases[] = {
        {"XN925", "Q_HardwareID", "925"},
        {"xn925", "q_hardwareid", "925"},  // names without case
        {"XN925", "InstallDriver", "$39D"},  // trimmed
        {"XN925", "Quoted", "  spaced  "},  // one pair of quotes stripped
        {"XN925", "CmdLineParameter", "/s /x=1"},
        {"XN925", "Missing", "default"},
        {"Nowhere", "Q_HardwareID", "default"},
        {"XN925_Drv", "InfFile0", "a.inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
    }
}

TEST_F(IniFile, ReadIntegerTakesDecimalAndHexElseTheDefault)
{
    EXPECT_EQ(ini.ReadInteger("XN925", "Q_HardwareID", -1), 925);
    EXPECT_EQ(ini.ReadInteger("XN925", "InstallDriver", -1), 0x39D);
    EXPECT_EQ(ini.ReadInteger("XN925", "Hex", -1), 16);
    EXPECT_EQ(ini.ReadInteger("XN925", "Bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("XN925", "Missing", 7), 7);
}

TEST_F(IniFile, ListsSectionsKeysAndValuesInFileOrder)
{
    TStringList list;
    list.Add("cleared first");
    ini.ReadSections(&list);
    EXPECT_EQ(LinesOf(list), (std::vector<AnsiString>{"__info", "XN925", "XN925_Drv"}));

    ini.ReadSection("xn925", &list);
    EXPECT_EQ(LinesOf(list),
              (std::vector<AnsiString>{"Q_HardwareID", "InstallDriver", "Hex", "Bad", "Quoted", "CmdLineParameter"}));

    ini.ReadSectionValues("XN925_Drv", &list);
    EXPECT_EQ(LinesOf(list), std::vector<AnsiString>{"InfFile0=a.inf"});

    ini.ReadSection("Nowhere", &list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(IniFile, ExistenceChecksIgnoreCase)
{
    EXPECT_TRUE(ini.SectionExists("__INFO"));
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
    EXPECT_TRUE(ini.ValueExists("XN925", "cmdlineparameter"));
    EXPECT_FALSE(ini.ValueExists("XN925", "InfFile0"));
    EXPECT_FALSE(ini.ValueExists("Nowhere", "Q_HardwareID"));
}

TEST_F(IniFile, WritesChangeOneLineAndKeepTheRest)
{
    ini.WriteString("XN925", "Hex", "changed");
    ini.WriteInteger("New Section", "Count", -3);
    EXPECT_EQ(ini.ReadString("XN925", "Hex", ""), "changed");
    EXPECT_EQ(ini.ReadInteger("New Section", "Count", 0), -3);

    AnsiString expected = kIni;
    expected.replace(expected.find("Hex=0x10"), 8, "Hex=changed");
    std::optional<std::string> written = machine().files().read("C:\\Tool\\drvInstall.ini");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->substr(0, expected.size()), expected);
    EXPECT_NE(written->find("[New Section]"), std::string::npos);
}

TEST_F(IniFile, EraseSectionAndDeleteKey)
{
    ini.DeleteKey("XN925", "bad");
    EXPECT_FALSE(ini.ValueExists("XN925", "Bad"));
    EXPECT_TRUE(ini.ValueExists("XN925", "Hex"));
    ini.EraseSection("XN925_Drv");
    EXPECT_FALSE(ini.SectionExists("XN925_Drv"));
    EXPECT_TRUE(ini.SectionExists("XN925"));
    ini.DeleteKey("Nowhere", "X");  // nothing to delete is no error
}

TEST_F(IniFile, NewFileAppearsOnFirstWrite)
{
    TIniFile fresh("C:\\Tool\\new.ini");
    EXPECT_EQ(fresh.ReadString("S", "K", "none"), "none");
    fresh.WriteString("S", "K", "v");
    EXPECT_EQ(fresh.ReadString("S", "K", "none"), "v");
    EXPECT_TRUE(FileExists("C:\\Tool\\new.ini"));

    // A bare file name lives in the Windows folder.
    TIniFile bare("bare.ini");
    bare.WriteString("S", "K", "w");
    char windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    EXPECT_EQ(TIniFile(IncludeTrailingPathDelimiter(windows) + "bare.ini").ReadString("S", "K", ""), "w");
}

TEST_F(IniFile, FailedWritesRaise)
{
    TIniFile locked("C:\\Tool\\locked.ini");
    try {
        locked.WriteString("S", "K", "new");
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to C:\\Tool\\locked.ini");
    }
    EXPECT_THROW(locked.EraseSection("S"), EIniFileException);
    EXPECT_EQ(locked.ReadString("S", "K", ""), "V");

    TIniFile nowhere("C:\\NoFolder\\x.ini");
    EXPECT_THROW(nowhere.WriteInteger("S", "K", 1), EIniFileException);
}

TEST_F(IniFile, LongValuesAndLongListsComeBackWhole)
{
    AnsiString longValue(5000, 'x');
    ini.WriteString("Big", "Value", longValue);
    EXPECT_EQ(ini.ReadString("Big", "Value", ""), longValue);

    TStringList lines;
    lines.Add("[Many]");
    for (int i = 0; i < 400; ++i)
        lines.Add("SomewhatLongKeyName" + IntToStr(i) + "=1");
    lines.SaveToFile("C:\\Tool\\many.ini");
    TStringList keys;
    TIniFile("C:\\Tool\\many.ini").ReadSection("Many", &keys);
    ASSERT_EQ(keys.Count(), 400);
    EXPECT_EQ(keys.Strings(399), "SomewhatLongKeyName399");
}

TEST_F(IniFile, WorksThroughTheCommonInterface)
{
    TCustomIniFile& custom = ini;
    EXPECT_EQ(custom.FileName(), "C:\\Tool\\drvInstall.ini");
    EXPECT_TRUE(custom.ValueExists("__Info", "AP0"));
    EXPECT_EQ(custom.ReadString("__Info", "AP0", ""), "setup.exe");
}

}  // namespace
