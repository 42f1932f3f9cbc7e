#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/IniFiles.h>

#include "HwSettingIO.h"
#include "ParamId.h"
#include "ParamKeyTable.h"
#include "SettingsTestMachine.h"

namespace {

const char TunerRoot[] = "HKCU\\Software\\TAVIKON\\Tuner\\1.00.000";

class HwSettingIOTest : public SettingsMachineTest {};

// A setting whose every value is its own key with a marker, so a value that
// lands under the wrong key shows.
std::unique_ptr<HwSettingIO> MarkedSetting()
{
    auto setting = std::make_unique<HwSettingIO>(461, 7);
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        setting->SetString(entry.ParamID, (std::string("v_") + entry.key).c_str());
    }
    setting->SetInt(ParamId::Q_HardwareID, 461);
    setting->SetInt(ParamId::InstallDriver, 7);
    return setting;
}

void ExpectSameValues(const ITavikSetting& expected, const ITavikSetting& actual)
{
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(actual.GetString(entry.ParamID), expected.GetString(entry.ParamID)) << entry.key;
    }
}

TStringList Lines(const std::vector<std::string>& texts)
{
    TStringList lines;
    for (const std::string& text : texts) {
        lines.Add(text);
    }
    return lines;
}

// Keys of the key=value lines of a text, in order.
std::vector<std::string> KeysOf(const std::string& text)
{
    TStringList lines;
    lines.SetText(text);
    std::vector<std::string> keys;
    for (int i = 0; i < lines.Count(); ++i) {
        const size_t equals = lines.Strings(i).find('=');
        if (equals != std::string::npos) {
            keys.push_back(lines.Strings(i).substr(0, equals));
        }
    }
    return keys;
}

int32_t IdOfKey(const std::string& key)
{
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        if (key == entry.key) {
            return entry.ParamID;
        }
    }
    return -1;
}

void ExpectAscendingIds(const std::vector<std::string>& keys)
{
    for (size_t i = 1; i < keys.size(); ++i) {
        EXPECT_LT(IdOfKey(keys[i - 1]), IdOfKey(keys[i])) << keys[i - 1] << " before " << keys[i];
    }
}

TEST_F(HwSettingIOTest, IniFileRoundTripWithInfoSection)
{
    const std::unique_ptr<HwSettingIO> marked = MarkedSetting();
    const HwSettingIO& written = *marked;
    machine = winsim::MachineBuilder("xp32").folder("C:\\Data").make_current();
    {
        TIniFile ini("C:\\Data\\prod.ini");
        written.SaveInfoSection(&ini);
        written.SaveToIniSection(&ini, "QF461");
    }
    TIniFile ini("C:\\Data\\prod.ini");
    HwSettingIO read(&ini, "QF461");
    ExpectSameValues(written, read);
    EXPECT_STREQ(read.GetName(), "QF461");
    EXPECT_EQ(read.GetHardwareId(), 461);

    // "__info" first with exactly the setup-program keys, then all 422.
    const std::string text = *machine->files().read("C:\\Data\\prod.ini");
    ASSERT_EQ(text.rfind("[__info]", 0), 0u);
    const size_t second = text.find("[QF461]");
    ASSERT_NE(second, std::string::npos);
    const std::vector<std::string> infoKeys = KeysOf(text.substr(0, second));
    const std::vector<std::string> allKeys = KeysOf(text.substr(second));
    ASSERT_EQ(infoKeys.size(), 60u);
    for (const std::string& key : infoKeys) {
        bool info = false;
        for (const ParamKeyEntry& entry : ParamKeyTable) {
            info = info || (key == entry.key && entry.kind == ParamKindInfo);
        }
        EXPECT_TRUE(info) << key;
    }
    EXPECT_EQ(allKeys.size(), static_cast<size_t>(ParamKeyCount));
    ExpectAscendingIds(infoKeys);
    ExpectAscendingIds(allKeys);
}

TEST_F(HwSettingIOTest, EmptySectionNameWritesNothing)
{
    machine = winsim::MachineBuilder("xp32").folder("C:\\Data").make_current();
    TIniFile ini("C:\\Data\\none.ini");
    MarkedSetting()->SaveToIniSection(&ini, "");
    EXPECT_FALSE(machine->files().exists("C:\\Data\\none.ini"));
}

TEST_F(HwSettingIOTest, IniSectionKeysMatchWithCase)
{
    machine = winsim::MachineBuilder("xp32")
                  .file("C:\\Data\\s.ini",
                        "[P]\r\nQ_HardwareID=235\r\ncmdlineparameter=lower\r\nOemProductName=Box\r\nUnknownKey=x\r\n")
                  .make_current();
    TIniFile ini("C:\\Data\\s.ini");
    HwSettingIO read(&ini, "P");
    HwSettingIO defaults(235, 0);
    EXPECT_EQ(read.GetHardwareId(), 235);
    EXPECT_STREQ(read.GetString(ParamId::OemProductName), "Box");
    EXPECT_STREQ(read.GetString(ParamId::CmdLineParameter), defaults.GetString(ParamId::CmdLineParameter));
    EXPECT_STREQ(read.GetString(ParamId::InstallDriver), "0");
}

TEST_F(HwSettingIOTest, LinesRoundTripInAscendingOrder)
{
    HwSettingIO fresh(925, 925);
    TStringList lines;
    fresh.SaveToLines(&lines);
    ASSERT_EQ(lines.Count(), ParamKeyCount);
    EXPECT_EQ(lines.Strings(0), "GOPSizeTable=15");
    EXPECT_EQ(lines.Strings(ParamKeyCount - 1), "DVBT_Color2_SelectEnable=");
    ExpectAscendingIds(KeysOf(lines.Text()));

    const std::unique_ptr<HwSettingIO> marked = MarkedSetting();
    const HwSettingIO& written = *marked;
    TStringList text;
    text.Add("[Other]");
    text.Add("OemProductName=elsewhere");
    text.Add("[QF461]");
    written.SaveToLines(&text);
    text.Add("[Next]");
    text.Add("OemProductName=after");
    HwSettingIO read(&text, "QF461");
    ExpectSameValues(written, read);
    EXPECT_STREQ(read.GetName(), "QF461");
}

struct LinesCase {
    const char* name;
    std::vector<std::string> lines;
    int32_t id;
    const char* expected;  // nullptr: the default stays
};

class HwSettingIOLinesTest : public HwSettingIOTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(HwSettingIOLinesTest, ReadsTheSection)
{
    const LinesCase& c = GetParam();
    TStringList lines = Lines(c.lines);
    HwSettingIO read(&lines, "XN925");
    HwSettingIO defaults(HwSettingIO::ReadSectionNumber(&lines, "XN925", "Q_HardwareID"), 0);
    EXPECT_STREQ(read.GetString(c.id), c.expected != nullptr ? c.expected : defaults.GetString(c.id));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HwSettingIOLinesTest,
    ::testing::Values(
        LinesCase{"FirstOccurrenceTrimmed",
                  {"[XN925]", "Q_HardwareID=925", "InstallDriver = 925 ", "InstallDriver=1", "[XN925_Drv]",
                   "OemProductName=drv"},
                  ParamId::InstallDriver, "925"},
        LinesCase{"SectionEndsAtNextHeader",
                  {"[XN925]", "Q_HardwareID=925", "[XN925_Drv]", "OemProductName=drv"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"ValueNamingTheSectionIsNoHeader",
                  {"[A]", "OemProductName=XN925", "OemProductName=[XN925]", "[XN925]", "Q_HardwareID=925"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"BracketInValueKeepsTheSection",
                  {"[XN925]", "Q_HardwareID=925", "ConnectHardwareString=Plug [%DEVICE%] in",
                   "OemProductName=kept"},
                  ParamId::OemProductName, "kept"},
        LinesCase{"HeaderWithBlanksAround", {"  [XN925]  ", "Q_HardwareID=925", "OemProductName=b"},
                  ParamId::OemProductName, "b"},
        LinesCase{"HeaderWithAComment", {"[XN925] ; DVB-T stick", "Q_HardwareID=925", "OemProductName=c"},
                  ParamId::OemProductName, "c"},
        LinesCase{"HeaderWithBracketsInItsNameAndComment",
                  {"[XN925] ; [old] name", "Q_HardwareID=925", "OemProductName=d"}, ParamId::OemProductName, "d"},
        LinesCase{"CommentedHeaderEndsTheSectionBefore",
                  {"[XN925]", "Q_HardwareID=925", "[A] ; DVB-T stick", "OemProductName=a"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"ValueKeepsLaterEquals",
                  {"[XN925]", "Q_HardwareID=925", "CmdLineParameter==/a=b c"},
                  ParamId::CmdLineParameter, "=/a=b c"},
        LinesCase{"LineStartingWithEqualsSetsNothing",
                  {"[XN925]", "Q_HardwareID=925", "=OemProductName", "OemProductName"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"KeysCompareWithCase", {"[XN925]", "Q_HardwareID=925", "oemproductname=x"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"MissingSectionKeepsDefaults", {"[Other]", "Q_HardwareID=461", "OemProductName=x"},
                  ParamId::OemProductName, nullptr},
        LinesCase{"SectionNameComparesWithCase", {"[xn925]", "OemProductName=x"}, ParamId::OemProductName,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwSettingIOTest, SectionNumbers)
{
    TStringList lines = Lines({"[A]", "Q_HardwareID=abc", "InstallDriver", "[B]", "Q_HardwareID = 0x1F"});
    EXPECT_EQ(HwSettingIO::ReadSectionNumber(&lines, "A", "Q_HardwareID"), 0);
    EXPECT_EQ(HwSettingIO::ReadSectionNumber(&lines, "A", "InstallDriver"), 0);
    EXPECT_EQ(HwSettingIO::ReadSectionNumber(&lines, "B", "Q_HardwareID"), 31);
    EXPECT_EQ(HwSettingIO::ReadSectionNumber(&lines, "C", "Q_HardwareID"), 0);
    HwSettingIO read(&lines, "A");
    EXPECT_EQ(read.GetHardwareId(), 0);
    EXPECT_STREQ(read.GetString(ParamId::Q_HardwareID), "abc");
}

// Which section of a per-product INI gives CmdLineParameter of product 925.
struct ProductIniCase {
    const char* name;
    const char* text;
    const char* expected;  // nullptr: the default stays
};

class HwSettingIOProductIniTest : public HwSettingIOTest, public ::testing::WithParamInterface<ProductIniCase> {};

TEST_P(HwSettingIOProductIniTest, FirstSectionThatHoldsTheKeyWins)
{
    const ProductIniCase& c = GetParam();
    machine = winsim::MachineBuilder("xp32").file("C:\\Data\\p.ini", c.text).make_current();
    TIniFile ini("C:\\Data\\p.ini");
    HwSettingIO read(&ini, 925, 3);
    EXPECT_STREQ(read.GetName(), "XN925");
    EXPECT_STREQ(read.GetString(ParamId::InstallDriver), "3");
    HwSettingIO defaults(925, 3);
    EXPECT_STREQ(read.GetString(ParamId::CmdLineParameter),
                 c.expected != nullptr ? c.expected : defaults.GetString(ParamId::CmdLineParameter));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HwSettingIOProductIniTest,
    ::testing::Values(
        ProductIniCase{"InfoBeforeInstallData",
                       "[InstallData]\r\nCmdLineParameter=data\r\n[__Info]\r\nCmdLineParameter=info\r\n", "info"},
        ProductIniCase{"InstallDataBeforeModel",
                       "[XN925]\r\nCmdLineParameter=model\r\n[InstallData]\r\nCmdLineParameter=data\r\n", "data"},
        ProductIniCase{"ModelBeforeDrv",
                       "[XN925_Drv]\r\nCmdLineParameter=drv\r\n[XN925]\r\nCmdLineParameter=model\r\n", "model"},
        ProductIniCase{"DrvBeforeTestProgram",
                       "[XN925_TestProgram]\r\nCmdLineParameter=test\r\n[XN925_Drv]\r\nCmdLineParameter=drv\r\n",
                       "drv"},
        ProductIniCase{"TestProgramLast", "[XN925_TestProgram]\r\nCmdLineParameter=test\r\n", "test"},
        ProductIniCase{"KeyLetterCaseIgnored", "[__info]\r\ncmdlineparameter=any case\r\n", "any case"},
        ProductIniCase{"EmptyValueStillHoldsTheKey",
                       "[__Info]\r\nCmdLineParameter=\r\n[InstallData]\r\nCmdLineParameter=data\r\n", ""},
        ProductIniCase{"OtherModelIgnored", "[XN926]\r\nCmdLineParameter=other\r\n", nullptr},
        ProductIniCase{"MissingFileKeepsDefaults", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwSettingIOTest, ProductWithoutModelNameReadsErrorSections)
{
    machine = winsim::MachineBuilder("xp32")
                  .file("C:\\Data\\p.ini", "[Error_Drv]\r\nOemProductName=from error\r\n")
                  .make_current();
    TIniFile ini("C:\\Data\\p.ini");
    HwSettingIO read(&ini, 4999, 0);
    EXPECT_STREQ(read.GetName(), "Error");
    EXPECT_STREQ(read.GetString(ParamId::OemProductName), "from error");
}

TEST_F(HwSettingIOTest, RegistryRoundTrip)
{
    std::unique_ptr<HwSettingIO> marked = MarkedSetting();
    HwSettingIO& written = *marked;
    written.SaveToRegistry("Box");
    const std::string key = std::string(TunerRoot) + "\\Box";
    ASSERT_NE(machine->registry().value(key, "OemProductName"), nullptr);
    EXPECT_EQ(machine->registry().value(key, "OemProductName")->type, static_cast<DWORD>(REG_SZ));

    HwSettingIO read(std::string("Box"));
    ExpectSameValues(written, read);
    EXPECT_STREQ(read.GetName(), "Box");
    EXPECT_EQ(read.GetHardwareId(), 461);
}

TEST_F(HwSettingIOTest, RegistryNameWithoutKeyCreatesItAndGives925)
{
    HwSettingIO read(std::string("New"));
    EXPECT_NE(machine->registry().open(std::string(TunerRoot) + "\\New"), nullptr);
    EXPECT_EQ(read.GetHardwareId(), 925);
    EXPECT_EQ(read.GetInt(ParamId::InstallDriver, -1), 925);
    ExpectSameValues(HwSettingIO(925, 925), read);
}

TEST_F(HwSettingIOTest, RegistryValueTypes)
{
    const std::string key = std::string(TunerRoot) + "\\Typed";
    machine = winsim::MachineBuilder("xp32")
                  .reg_sz(key, "Q_HardwareID", "not a number")
                  .reg_dword(key, "InstallDriver", 3)
                  .reg_binary(key, "OemProductName", {1, 2})
                  .reg_dword(key, "CmdLineParameter", 12)
                  .reg_sz(key, "connecthardwarestring", "wrong case")
                  .make_current();
    HwSettingIO read(std::string("Typed"));
    // Defaults of 925 under the values read.
    HwSettingIO defaults(925, 0);
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        switch (entry.ParamID) {
        case ParamId::Q_HardwareID:
            EXPECT_STREQ(read.GetString(entry.ParamID), "not a number");
            break;
        case ParamId::InstallDriver:
            EXPECT_STREQ(read.GetString(entry.ParamID), "3");
            break;
        case ParamId::OemProductName:
            EXPECT_STREQ(read.GetString(entry.ParamID), "");
            break;
        case ParamId::CmdLineParameter:
            EXPECT_STREQ(read.GetString(entry.ParamID), "12");
            break;
        default:
            EXPECT_STREQ(read.GetString(entry.ParamID), defaults.GetString(entry.ParamID)) << entry.key;
        }
    }
}

TEST_F(HwSettingIOTest, UnreadableRegistryKey)
{
    const std::string key = std::string(TunerRoot) + "\\Locked";
    machine = winsim::MachineBuilder("xp32")
                  .reg_sz(key, "Q_HardwareID", "461")
                  .reg_sz(key, "OemProductName", "secret")
                  .deny_key(key)
                  .make_current();
    HwSettingIO read(std::string("Locked"));
    EXPECT_EQ(read.GetHardwareId(), 0);
    EXPECT_EQ(read.GetInt(ParamId::InstallDriver, -1), 0);
    EXPECT_STREQ(read.GetString(ParamId::OemProductName), HwSettingIO(0, 0).GetString(ParamId::OemProductName));

    read.SaveToRegistry("Locked");
    EXPECT_EQ(machine->registry().value(key, "OemProductName")->data.size(), std::string("secret").size() + 1);
}

TEST_F(HwSettingIOTest, CopyKeepsValuesAndName)
{
    const std::unique_ptr<HwSettingIO> source = MarkedSetting();
    HwSettingIO named(source.get());
    ExpectSameValues(*source, named);
    TStringList lines = Lines({"[N]", "Q_HardwareID=925"});
    HwSettingIO withName(&lines, "N");
    HwSettingIO copy(&withName);
    EXPECT_STREQ(copy.GetName(), "N");
}

}  // namespace
