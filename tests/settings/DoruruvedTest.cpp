#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vcl/Classes.h>

#include "Doruruved.h"
#include "SettingsTestMachine.h"

namespace {

TEST(ProductNames, ModelCaptureLibraryAndOemNames)
{
    struct Case {
        int number;
        const char* model;
        const char* captureDll;
    };
    const Case cases[] = {
        {111, "WDH314", "wdh314Src.dll"}, {222, "WDH314_PCI", "wdh314Src.dll"}, {302, "QF468D", "Bda_RN.dll"},
        {608, "WDH725", "wdh957.dll"},    {745, "XN745", "xn745Dll.dll"},       {855, "ZD_VGA", "kvCapture.dll"},
        {7591, "HZ759", "Hz759.dll"},     {1000, "Dummy", "Error"},             {5, "Error", "Error"},
        {0, "Error", "Error"},            {-1, "Error", "Error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetModelName(c.number), c.model) << c.number;
        EXPECT_STREQ(GetCaptureDllName(c.number), c.captureDll) << c.number;
    }
    EXPECT_STREQ(GetOemName(1), "ZuMarka");
    EXPECT_STREQ(GetOemName(2), "Tavik");
    EXPECT_STREQ(GetOemName(18), "Tarvon");
    EXPECT_STREQ(GetOemName(4), "Error");
}

TEST(MakeBuildDateStamp, SixDigitsOfTheDate)
{
    struct Case {
        const char* date;
        const char* stamp;
    };
    const Case cases[] = {
        {"Sep 21 2007", "070921"},
        {"Jan  5 2010", "100105"},
        {"Dec 31 2009", "091231"},
        {"dec 09 2008", "081209"},
        {"Feb 10 2000", "000210"},
        // Years after 2010 keep their own digits.
        {"Mar  1 2011", "110301"},
        {"Nov 30 2026", "261130"},
        {"Oct 15 2100", "001015"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeBuildDateStamp(c.date), c.stamp) << c.date;
    }
}

TEST(SplitTrimmed, PiecesBetweenSeparators)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {" first , second ,", {"first", "second", ""}},
        {"single", {"single"}},
        {"", {""}},
        {"a,,b", {"a", "", "b"}},
        {"\tUSB\\VID_1234&PID_5678\r", {"USB\\VID_1234&PID_5678"}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.Add("old line");
        EXPECT_EQ(SplitTrimmed(c.text, &list, ','), static_cast<int>(c.pieces.size())) << c.text;
        ASSERT_EQ(list.Count(), static_cast<int>(c.pieces.size())) << c.text;
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Strings(i), c.pieces[i]) << c.text;
        }
    }
}

}  // namespace

namespace {

const char ProgramFolder[] = "C:\\Program Files\\Tavikon\\";

TEST(SettingsIniPaths, LocalizedFileBesideTheProgram)
{
    struct Case {
        LCID locale;
        const char* fileOnDisk;  // beside the program, or null
        const char* expected;
    };
    const Case cases[] = {
        {3082, "drvInstall.ENS", "drvInstall.ENS"},
        {3082, nullptr, "drvInstall.ini"},
        {3082, "drvInstall.FRA", "drvInstall.ini"},
        {1028, "drvInstall.cht", "drvInstall.cht"},
        {3076, "drvInstall.cht", "drvInstall.cht"},
        {2052, "drvInstall.chs", "drvInstall.chs"},
        {1041, "drvInstall.jpn", "drvInstall.jpn"},
        {6156, "drvInstall.FRA", "drvInstall.FRA"},
        {5127, "drvInstall.DEU", "drvInstall.DEU"},
        {2064, "drvInstall.ITA", "drvInstall.ITA"},
        {2067, "drvInstall.NLD", "drvInstall.NLD"},
        {20490, "drvInstall.ENS", "drvInstall.ENS"},
        // Found in any letter case, as Windows finds files.
        {1031, "DRVINSTALL.deu", "drvInstall.DEU"},
        {1033, "drvInstall.ENS", "drvInstall.ini"},
        {2057, nullptr, "drvInstall.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.locale) + " " + (c.fileOnDisk ? c.fileOnDisk : "no file"));
        auto builder = winsim::MachineBuilder("xp32")
                           .program(std::string(ProgramFolder) + "qInst_Tools.exe")
                           .locale(c.locale, 0x0409);
        if (c.fileOnDisk != nullptr) {
            builder.file(std::string(ProgramFolder) + c.fileOnDisk, "[InstallData]\r\n");
        }
        builder.make_current();
        EXPECT_EQ(GetLocalizedInstallIniPath(), std::string(ProgramFolder) + c.expected);
        EXPECT_EQ(GetSetupIniPath(), std::string(ProgramFolder) + "_qSetup.ini");
    }
}

}  // namespace
