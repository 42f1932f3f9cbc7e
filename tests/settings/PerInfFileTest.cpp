#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vcl/Classes.h>

#include "Ostools.h"
#include "PerInfFile.h"
#include "SampleFiles.h"
#include "SettingsTestMachine.h"
#include "../support/case_name.h"

namespace {

const char MediaGuid[] = "{4d36e96c-e325-11ce-bfc1-08002be10318}";

std::vector<std::string> IdTexts(const PerInfFile& inf)
{
    std::vector<std::string> texts;
    for (const HARDWARE_ID& id : inf.GetHardwareIds()) {
        texts.push_back(id.HardwareId);
    }
    return texts;
}

// ANSI text as UTF-16LE with a byte-order mark.
std::string Utf16(const std::string& ansi)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ansi) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

class PerInfFileTest : public SettingsMachineTest {
protected:
    // An INF on the machine; `path` as on Windows.
    void Put(const std::string& path, const std::string& bytes)
    {
        machine->files().write(path, bytes);
    }
};

struct SampleCase {
    const char* name;
    const char* file;  // below samples/inf
    int osCode;
    std::vector<std::string> ids;
    const char* classGuid;
};

class PerInfFileSampleTest : public PerInfFileTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(PerInfFileSampleTest, ReadsTheModelSection)
{
    const SampleCase& c = GetParam();
    machine = SampleMachine().make_current();
    PerInfFile inf(c.osCode, ProgramFolder + "inf\\" + c.file, "", "");
    EXPECT_TRUE(inf.IsValid());
    EXPECT_EQ(IdTexts(inf), c.ids);
    EXPECT_EQ(inf.GetClassGuid(), c.classGuid);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, PerInfFileSampleTest,
    ::testing::Values(
        SampleCase{"Usb32", "XN925\\XP\\ntrbda2.inf", OsWinXP32,
                   {"USB\\VID_1E3B&PID_9251", "USB\\VID_1E3B&PID_9252"}, MediaGuid},
        SampleCase{"Usb64OnVista", "XN925\\Vista\\ntrbda2.inf", OsVista64, {"USB\\VID_1E3B&PID_9251"}, MediaGuid},
        SampleCase{"Usb64OnXp", "XN925\\XP\\ntrbda2.inf", OsWinXP64, {"USB\\VID_1E3B&PID_9251"}, MediaGuid},
        SampleCase{"CompositeVideo", "WDH235\\emVideo.inf", OsWinXP32,
                   {"USB\\VID_1E3B&PID_2351&MI_00", "USB\\VID_1E3B&PID_2352&MI_00", "USB\\VID_1E3B&PID_2353&MI_00",
                    "USB\\VID_1E3B&PID_2354&MI_00"},
                   "{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        SampleCase{"CompositeAudioOn2000", "WDH235\\emAudio.inf", OsWin2000,
                   {"USB\\VID_1E3B&PID_2351&MI_01", "USB\\VID_1E3B&PID_2352&MI_01", "USB\\VID_1E3B&PID_2353&MI_01",
                    "USB\\VID_1E3B&PID_2354&MI_01"},
                   MediaGuid},
        SampleCase{"UndecoratedOn64Bit", "WDH235\\emVideo.inf", OsVista64, {},
                   "{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        SampleCase{"Pci", "XN468\\xn468.inf", OsWinXP32,
                   {"PCI\\VEN_1E3C&DEV_4681&SUBSYS_46811E3C", "PCI\\VEN_1E3C&DEV_4681&SUBSYS_46811E3C&REV_01",
                    "PCI\\VEN_1E3C&DEV_4682&SUBSYS_46821E3C", "PCI\\VEN_1E3C&DEV_4681"},
                   MediaGuid},
        SampleCase{"Utf16", "QF461\\qf461.inf", OsWinXP32, {"USB\\VID_1E3B&PID_4611", "USB\\VID_1E3B&PID_4612"},
                   MediaGuid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerInfFileTest, Utf16TwinGivesTheSameRecords)
{
    const std::string ansi = SampleBytes("inf/XN925/XP/ntrbda2.inf");
    Put("C:\\Drv\\a.inf", ansi);
    Put("C:\\Drv\\w.inf", Utf16(ansi));
    for (int osCode : {OsWinXP32, OsWinXP64, OsVista64}) {
        PerInfFile a(osCode, "C:\\Drv\\a.inf", "", "");
        PerInfFile w(osCode, "C:\\Drv\\w.inf", "", "");
        ASSERT_EQ(a.GetHardwareIdCount(), w.GetHardwareIdCount()) << osCode;
        ASSERT_GT(a.GetHardwareIdCount(), 0);
        for (int i = 0; i < a.GetHardwareIdCount(); ++i) {
            EXPECT_EQ(std::memcmp(a.GetHardwareIdAt(i), w.GetHardwareIdAt(i), sizeof(HARDWARE_ID)), 0);
        }
        EXPECT_EQ(a.GetClassGuid(), w.GetClassGuid());
    }
}

// Which model section an OS code reads.
struct DecorationCase {
    const char* name;
    const char* sections;
    int osCode;
    std::vector<std::string> ids;
};

class PerInfFileDecorationTest : public PerInfFileTest, public ::testing::WithParamInterface<DecorationCase> {};

TEST_P(PerInfFileDecorationTest, PicksTheSection)
{
    const DecorationCase& c = GetParam();
    Put("C:\\Drv\\d.inf", std::string("[Version]\r\nClassGUID={X}\r\n[Manufacturer]\r\n%M%=Acme,NTx86,NTamd64\r\n") +
                              c.sections);
    PerInfFile inf(c.osCode, "C:\\Drv\\d.inf", "", "");
    EXPECT_EQ(IdTexts(inf), c.ids);
}

const char AllThree[] =
    "[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n"
    "[Acme.NTx86] ; 32-bit\r\n%D%=I,USB\\VID_0001&PID_0086\r\n"
    "[acme.ntamd64]\r\n%D%=I,USB\\VID_0001&PID_0064\r\n";
const char PlainAndAmd64[] =
    "[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n"
    "[Acme.NTamd64]\r\n%D%=I,USB\\VID_0001&PID_0064\r\n";
const char PlainOnly[] = "[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PerInfFileDecorationTest,
    ::testing::Values(DecorationCase{"Xp32TakesNtx86", AllThree, OsWinXP32, {"USB\\VID_0001&PID_0086"}},
                      DecorationCase{"Vista32TakesNtx86", AllThree, OsVista32, {"USB\\VID_0001&PID_0086"}},
                      DecorationCase{"Vista64TakesNtamd64", AllThree, OsVista64, {"USB\\VID_0001&PID_0064"}},
                      DecorationCase{"Xp64TakesNtamd64", AllThree, OsWinXP64, {"USB\\VID_0001&PID_0064"}},
                      DecorationCase{"Xp32WithoutNtx86TakesPlain", PlainAndAmd64, OsWinXP32,
                                     {"USB\\VID_0001&PID_0001"}},
                      DecorationCase{"Xp64WithPlainOnlyGetsNothing", PlainOnly, OsWinXP64, {}},
                      DecorationCase{"OtherCodeTakesPlain", PlainOnly, OsOther, {"USB\\VID_0001&PID_0001"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new path parses afresh: the records of the last file do not count as earlier ones.
TEST_F(PerInfFileTest, ParsingAnotherFileForgetsTheEarlierRecords)
{
    const std::string text = "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0002\r\n"
                             "%D%=I,USB\\VID_0001&PID_0002&MI_01\r\n\r\n";
    Put("C:\\Drv\\a.inf", text);
    Put("C:\\Drv\\b.inf", text);
    PerInfFile inf(OsWinXP32, "C:\\Drv\\a.inf", "", "");
    inf.SetFileNameInFolder("b.inf");
    EXPECT_EQ(IdTexts(inf), (std::vector<std::string>{"USB\\VID_0001&PID_0002", "USB\\VID_0001&PID_0002&MI_01"}));
}

TEST_F(PerInfFileTest, ModelLinesCommentsDuplicatesAndLastLine)
{
    Put("C:\\Drv\\m.inf",
        "[Version]\r\nClassGUID={X}\r\n[Manufacturer]\r\n%M%=Acme\r\n"
        "[Acme]\r\n"
        "; %D%=I,USB\\VID_1234&PID_0000\r\n"
        "%D%=Inst, USB\\VID_1234&PID_5678 ; note\r\n"
        "%Other%=Inst,USB\\VID_1234&PID_5678\r\n"  // same device, other text
        "%D%=Inst,USB\\VID_1234&PID_5678&MI_00,USB\\VID_1234&PID_5678\r\n"
        "%D%=Inst,USB\\VID_1234&PID_5678&MI_01\r\n"
        "%D%=Inst,AVSTREAM\\{11111111-0000-0000-0000-000000000000}\r\n"
        "%D%=Inst,STREAM\\Second\r\n"  // a second stream id is a duplicate
        "%D%=Inst,PCI\\VEN_8086&DEV_1234&SUBSYS_00011234\r\n"
        "%D%=Inst,PCI\\VEN_8086&DEV_1234&SUBSYS_00021234\r\n"
        "\"A;b\"=Inst,USB\\VID_1234&PID_0003 ; note\r\n"
        "[Strings] ; next section\r\n"
        "D=\"USB\\VID_9999&PID_9999\"\r\n"
        "[Acme2]\r\n");
    PerInfFile inf(OsWinXP32, "C:\\Drv\\m.inf", "", "");
    EXPECT_EQ(IdTexts(inf), (std::vector<std::string>{"USB\\VID_1234&PID_5678", "USB\\VID_1234&PID_5678&MI_00",
                                                       "USB\\VID_1234&PID_5678&MI_01",
                                                       "AVSTREAM\\{11111111-0000-0000-0000-000000000000}",
                                                       "PCI\\VEN_8086&DEV_1234&SUBSYS_00011234",
                                                       "PCI\\VEN_8086&DEV_1234&SUBSYS_00021234",
                                                       "USB\\VID_1234&PID_0003"}));

    // The last model line counts with or without its line end.
    for (const char* end : {"\r\n", ""}) {
        Put("C:\\Drv\\e.inf", std::string("[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0002") + end);
        PerInfFile last(OsWinXP32, "C:\\Drv\\e.inf", "", "");
        EXPECT_EQ(IdTexts(last), std::vector<std::string>{"USB\\VID_0001&PID_0002"}) << "end '" << end << "'";
        EXPECT_EQ(last.GetClassGuid(), "Error");
    }
}

struct LineCase {
    const char* line;
    bool parsed;
    int32_t bus;
    const char* text;
    int32_t vendor;
    int32_t product;
};

class PerInfFileLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PerInfFileLineTest, ParsesOneModelLine)
{
    const LineCase& c = GetParam();
    HARDWARE_ID id;
    std::memset(&id, 0xAB, sizeof id);
    ASSERT_EQ(PerInfFile::ParseHardwareIdLine(c.line, &id), c.parsed);
    HARDWARE_ID expected{};
    if (c.parsed) {
        expected.BusType = c.bus;
        std::strcpy(expected.HardwareId, c.text);
        expected.VendorId = c.vendor;
        expected.ProductId = c.product;
    }
    // Every byte: the record is zeroed before it is filled.
    EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0) << id.HardwareId;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerInfFileLineTest,
    ::testing::Values(
        LineCase{"%D%=INST, USB\\VID_1234&PID_5A6B ; NOTE", true, HwBusUsb, "USB\\VID_1234&PID_5A6B", 0x1234, 0x5A6B},
        LineCase{"%D%=INST,USB\\VID_1234&PID_5678,USB\\VID_1234", true, HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234,
                 0x5678},
        LineCase{"%D%=INST,PCI\\VEN_8086&DEV_10DE&SUBSYS_00011234", true, HwBusPci,
                 "PCI\\VEN_8086&DEV_10DE&SUBSYS_00011234", 0x8086, 0x10DE},
        LineCase{"%D%=INST,AVSTREAM\\{AB}", true, HwBusStream, "AVSTREAM\\{AB}", 0, 0},
        LineCase{"%D%=INST,STREAM\\X", true, HwBusStream, "STREAM\\X", 0, 0},
        LineCase{"\"A;B\"=I,USB\\VID_1234&PID_0003", true, HwBusUsb, "USB\\VID_1234&PID_0003", 0x1234, 0x0003},
        LineCase{"%D%=INST,USB\\CLASS_0E&SUBCLASS_01", true, HwBusUsb, "USB\\CLASS_0E&SUBCLASS_01", 0, 0},
        LineCase{"%D%=INST,USB\\VID_12G4&PID_FFFF", true, HwBusUsb, "USB\\VID_12G4&PID_FFFF", 0, 0xFFFF},
        LineCase{"%D%=INST,USB\\VID_-123&PID_12", true, HwBusUsb, "USB\\VID_-123&PID_12", 0, 0},
        LineCase{"%D%=INST,HID\\VID_1234&PID_5678", false, 0, "", 0, 0},
        LineCase{"%USB\\X%=INST ; USB\\VID_1234&PID_5678", true, HwBusUsb, "USB\\X%=INST", 0, 0},
        LineCase{"", false, 0, "", 0, 0}),
    [](const auto& info) { return case_name(info.param.line); });

TEST(PerInfFileLongLineTest, IdTextKeeps255Characters)
{
    const std::string longId = "USB\\VID_1234&PID_5678&" + std::string(400, 'X');
    HARDWARE_ID id;
    std::memset(&id, 0xAB, sizeof id);
    ASSERT_TRUE(PerInfFile::ParseHardwareIdLine("%D%=I," + longId, &id));
    EXPECT_EQ(std::string(id.HardwareId), longId.substr(0, 255));
    EXPECT_EQ(id.VendorId, 0x1234);
}

struct FilterCase {
    const char* filter;
    std::vector<bool> matches;  // for the ids of FilterIds
};

const char* const FilterIds[] = {"USB\\VID_1234&PID_5678&MI_01", "USB\\VID_1234&PID_5678&MI_00",
                                 "usb\\vid_1234&pid_5678", "PCI\\VEN_1E3C&DEV_4681&SUBSYS_46811E3C",
                                 "PCI\\VEN_1E3C&DEV_4681&SUBSYS_46821E3C"};

class PerInfFileFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PerInfFileFilterTest, MatchesTheTaggedParts)
{
    const FilterCase& c = GetParam();
    PerInfFile inf(OsWinXP32, "", c.filter, "");
    for (size_t i = 0; i < std::size(FilterIds); ++i) {
        HARDWARE_ID id{};
        std::strcpy(id.HardwareId, FilterIds[i]);
        EXPECT_EQ(inf.MatchesFilter(&id), c.matches[i]) << FilterIds[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PerInfFileFilterTest,
                         ::testing::Values(FilterCase{"", {true, true, true, true, true}},
                                           FilterCase{"VID_1234&PID_5678&MI_01", {true, false, false, false, false}},
                                           FilterCase{"vid_1234&pid_5678", {true, true, true, false, false}},
                                           FilterCase{"MI_01", {false, false, false, false, false}},
                                           FilterCase{"VEN_1E3C&DEV_4681&SUBSYS_46821E3C",
                                                      {false, false, false, false, true}},
                                           FilterCase{"VEN_1E3C&DEV_4681", {false, false, false, true, true}}),
    [](const auto& info) { return case_name(info.param.filter); });

struct BadFileCase {
    const char* name;
    std::string bytes;
    const char* logged;  // a debugger line that the read leaves, or ""
    size_t trailingSemicolons = 0;  // added when the case runs, so a huge file is built by its own test only
};

class PerInfFileBadInputTest : public PerInfFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(PerInfFileBadInputTest, GivesNoRecordsAndNoCrash)
{
    const BadFileCase& c = GetParam();
    Put("C:\\Drv\\bad.inf", c.bytes + std::string(c.trailingSemicolons, ';'));
    PerInfFile inf(OsWinXP32, "C:\\Drv\\bad.inf", "", "");
    EXPECT_TRUE(inf.IsValid());
    EXPECT_EQ(inf.GetHardwareIdCount(), 0);
    if (*c.logged != '\0') {
        EXPECT_TRUE(machine->log().contains(c.logged));
    }
}

std::string BinaryBytes()
{
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 70000; ++i) {
        state = state * 1103515245 + 12345;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerInfFileBadInputTest,
    ::testing::Values(
        BadFileCase{"Empty", "", ""}, BadFileCase{"OneByte", "[", ""}, BadFileCase{"FourBytes", std::string("\xFF\xFE[\0", 4), ""},
        BadFileCase{"OddUtf16", std::string("\xFF\xFE[\0A\0]\0\n", 9), ""},
        BadFileCase{"TruncatedHeader", "[Manufacturer]\r\n%M%=Acme\r\n[Ac", ""},
        BadFileCase{"Binary", BinaryBytes(), ""},
        BadFileCase{"NoManufacturerValue", "[Manufacturer]\r\n%M%=\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n",
                    ""},
        BadFileCase{"LineLongerThanTheBuffer",
                    "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001" + std::string(5000, 'X') +
                        "\r\n",
                    "buffer too small"},
        BadFileCase{"Huge", "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n",
                    "file too large", 17 * 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerInfFileTest, LongLineOnlyDropsItself)
{
    const std::string longLine = "%D%=I,USB\\VID_0001&PID_0001" + std::string(4100, 'X');
    const std::string text = "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n" + longLine + "\r\n%D%=I,USB\\VID_0002&PID_0002\r\n";
    Put("C:\\Drv\\a.inf", text);
    Put("C:\\Drv\\w.inf", Utf16(text));
    for (const char* path : {"C:\\Drv\\a.inf", "C:\\Drv\\w.inf"}) {
        PerInfFile inf(OsWinXP32, path, "", "");
        EXPECT_EQ(IdTexts(inf), std::vector<std::string>{"USB\\VID_0002&PID_0002"}) << path;
    }
}

TEST_F(PerInfFileTest, MissingFile)
{
    PerInfFile inf(OsWinXP32, "C:\\Drv\\none.inf", "VID_1", "svc");
    EXPECT_FALSE(inf.IsValid());
    EXPECT_EQ(inf.GetHardwareIdCount(), 0);
    EXPECT_EQ(inf.GetClassGuid(), "");
    EXPECT_EQ(inf.GetHardwareIdAt(0), nullptr);
    EXPECT_EQ(inf.GetVidPidHwName(), "VID_1");
    EXPECT_EQ(inf.GetServiceName(), "svc");

    // The file appears: the next parse reads it.
    Put("C:\\Drv\\none.inf", "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_0001\r\n");
    EXPECT_TRUE(inf.IsValid());
    inf.Parse();
    EXPECT_EQ(inf.GetHardwareIdCount(), 1);
}

TEST_F(PerInfFileTest, PathChangesParseAgain)
{
    Put("C:\\Drv\\a.inf", "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_000A\r\n");
    Put("C:\\Drv\\b.inf", "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n%D%=I,USB\\VID_0001&PID_000B\r\n");
    PerInfFile inf(OsWinXP32, "C:\\Drv\\a.inf", "", "");
    HARDWARE_ID matched{};
    matched.BusType = HwBusUsb;
    std::strcpy(matched.HardwareId, "USB\\VID_0001&PID_000A\\5&1");
    inf.SetMatchedHardwareId(&matched);
    EXPECT_EQ(std::memcmp(inf.GetMatchedHardwareId(), &matched, sizeof matched), 0);

    // Same path in other letters: no new parse, even though the file changed.
    Put("C:\\Drv\\a.inf", "[Manufacturer]\r\n%M%=Acme\r\n[Acme]\r\n");
    inf.SetPath("c:\\drv\\A.INF");
    EXPECT_EQ(inf.GetHardwareIdCount(), 1);
    EXPECT_EQ(inf.GetInfPath(), "C:\\Drv\\a.inf");

    inf.SetFileNameInFolder("b.inf");
    EXPECT_EQ(inf.GetInfPath(), "C:\\Drv\\b.inf");
    EXPECT_EQ(IdTexts(inf), std::vector<std::string>{"USB\\VID_0001&PID_000B"});
    TStringList list;
    list.Add("old");
    inf.FillIdList(&list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), "USB\\VID_0001&PID_000B");

    // A name that leaves the folder is refused.
    for (const char* name : {"..\\a.inf", "sub\\a.inf", "C:a.inf", "", ".."}) {
        inf.SetFileNameInFolder(name);
        EXPECT_EQ(inf.GetInfPath(), "C:\\Drv\\b.inf") << name;
    }

    inf.SetPath("C:\\Drv\\missing.inf");
    EXPECT_FALSE(inf.IsValid());
    EXPECT_EQ(inf.GetHardwareIdCount(), 1);  // a missing file leaves the records
}

}  // namespace
