/*
 * Runs the reader of drvInstall.ini on simulated Windows XP machines and checks which sections
 * become products, in what order, and which one is selected. Each test makes its machine current
 * first, because constructing a TavikApIni already reads the file and shows any message boxes. The
 * resulting list is flattened into plain values that GoogleTest can compare and print. One table
 * of cases covers files that yield products, another covers files that end in the fallback
 * product, and single tests cover selection, header lines, size and another list type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParamId.h"
#include "SampleFiles.h"
#include "SettingsTestMachine.h"
#include "TavikApIni.h"

namespace {

// The same folder as the qInst_Tools.exe of the machines below, so the ini file sits next to the
// program.
const std::string IniPath = ProgramFolder + "drvInstall.ini";

// One product reduced to the values the tests compare. installSelected only borrows its text, a
// literal in expected values and the result of GetString in actual ones, so compare while the list
// is still alive.
struct Listed {
    std::string section;  // the setting's own name
    int product;
    const char* installSelected;
};

std::vector<Listed> Products(const TavikApIni& list)
{
    // GetAll with a null buffer only returns the count. The parentheses make that number the
    // vector's size, and the second call fills the slots.
    std::vector<HwSettingIO*> all(list.GetAll(nullptr));
    // The buffer has exactly this many slots, so both calls must agree on the count.
    EXPECT_EQ(list.GetAll(all.data()), static_cast<int>(all.size()));
    std::vector<Listed> listed;
    for (HwSettingIO* product : all) {
        listed.push_back({product->GetName(), product->GetHardwareId(),
                          product->GetString(ParamId::bInstallDrvSelected)});
    }
    return listed;
}

// The marks are compared as text, since == on two const char pointers would compare addresses.
// Neither pointer may be null. It lives in Listed's namespace so that the comparison of whole
// vectors finds it.
bool operator==(const Listed& a, const Listed& b)
{
    return a.section == b.section && a.product == b.product && std::string(a.installSelected) == b.installSelected;
}

// GoogleTest finds this by argument type; without it a failed comparison would print raw bytes.
void PrintTo(const Listed& listed, std::ostream* out)
{
    *out << "{" << listed.section << ", " << listed.product << ", " << listed.installSelected << "}";
}

class TavikApIniTest : public SettingsMachineTest {
protected:
    // Replaces the machine made by SetUp, so call it before constructing the TavikApIni that
    // should see the text.
    void WithIni(const std::string& text)
    {
        machine = winsim::MachineBuilder("xp32")
                      .program(ProgramFolder + "qInst_Tools.exe")
                      .file(IniPath, text)
                      .make_current();
    }
};

TEST_F(TavikApIniTest, SampleFile)
{
    machine = SampleMachine().make_current();
    TavikApIni list(1);
    // Products come in order of section name, and the number is independent of the name: HZ468
    // carries 301 and QF468D carries 302. XN925 is last but is the one marked, so the mark decides
    // the selection, not the position.
    EXPECT_EQ(Products(list), (std::vector<Listed>{{"HZ468", 301, "0"},
                                                   {"HZ759", 7591, "0"},
                                                   {"HZ842", 842, "0"},
                                                   {"QF461", 461, "0"},
                                                   {"QF468D", 302, "0"},
                                                   {"QF926", 926, "0"},
                                                   {"WDH235", 235, "0"},
                                                   {"XN468", 4681, "0"},
                                                   {"XN536", 536, "0"},
                                                   {"XN925", 925, "1"}}));
    EXPECT_STREQ(list.GetSelected()->GetName(), "XN925");
    EXPECT_TRUE(machine->message_boxes().empty());
}

// An ini text with the products it must give, in list order, and the name of the selected one. The
// name becomes part of the test's name, so it must be unique and use only letters and digits.
struct SelectionCase {
    const char* name;
    const char* text;
    std::vector<Listed> products;
    const char* selected;
};

class TavikApIniSelectionTest : public TavikApIniTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(TavikApIniSelectionTest, ListsAndSelects)
{
    const SelectionCase& c = GetParam();
    WithIni(c.text);
    TavikApIni list(1);
    EXPECT_EQ(Products(list), c.products);
    EXPECT_STREQ(list.GetSelected()->GetName(), c.selected);
    EXPECT_TRUE(machine->message_boxes().empty());
}

// Order and selection follow from names and marks. In the first case B precedes A in the file, yet
// A is listed first, and its mark 2 reads back as 1. With no usable mark ("x" is none) the first
// name wins and is given mark 1; upper case sorts first, so B precedes b. Two marks both stay, but
// Y is selected before Z. The section __info is skipped in exactly that spelling: __Info is a
// product, while __INFO drops out for want of a product number. A repeated [A] does not replace
// 925 with 461.
INSTANTIATE_TEST_SUITE_P(
    Cases, TavikApIniSelectionTest,
    ::testing::Values(
        SelectionCase{"MarkedProductWins",
                      "[__info]\r\nQ_HardwareID=925\r\n"
                      "[B]\r\nQ_HardwareID=461\r\nbInstallDrvSelected=0\r\n"
                      "[A]\r\nQ_HardwareID=235\r\nbInstallDrvSelected=2\r\n",
                      {{"A", 235, "1"}, {"B", 461, "0"}},
                      "A"},
        SelectionCase{"FirstByNameWithoutMarks",
                      "[b]\r\nQ_HardwareID=461\r\n[B]\r\nQ_HardwareID=235\r\nbInstallDrvSelected=x\r\n",
                      {{"B", 235, "1"}, {"b", 461, "0"}},
                      "B"},
        SelectionCase{"FirstMarkedByName",
                      "[Z]\r\nQ_HardwareID=461\r\nbInstallDrvSelected=1\r\n"
                      "[Y]\r\nQ_HardwareID=235\r\nbInstallDrvSelected=1\r\n",
                      {{"Y", 235, "1"}, {"Z", 461, "1"}},
                      "Y"},
        SelectionCase{"SectionsWithoutProductNumberDropped",
                      "[None]\r\nOemProductName=x\r\n[Zero]\r\nQ_HardwareID=0\r\n[Word]\r\nQ_HardwareID=abc\r\n"
                      "[P]\r\nQ_HardwareID=925\r\n",
                      {{"P", 925, "1"}},
                      "P"},
        SelectionCase{"InfoInOtherCaseIsAProduct",
                      "[__Info]\r\nQ_HardwareID=461\r\n[__INFO]\r\nProductName=x\r\n[__info]\r\nQ_HardwareID=925\r\n",
                      {{"__Info", 461, "1"}},
                      "__Info"},
        SelectionCase{"BlanksInsideBracketsKept", "  [A  ]  \r\nQ_HardwareID=925\r\n", {{"A  ", 925, "1"}}, "A  "},
        SelectionCase{"FirstSectionOfANameStays",
                      "[A]\r\nQ_HardwareID=925\r\n[A]\r\nQ_HardwareID=461\r\n", {{"A", 925, "1"}}, "A"},
        SelectionCase{"BracketInValueKeepsTheSection",
                      "[A]\r\nOemProductName=[new]\r\nQ_HardwareID=925\r\n", {{"A", 925, "1"}}, "A"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a std::string because the binary case may hold zero bytes, which would end a C
// string early. It is not used when fileExists is false.
struct FallbackCase {
    const char* name;
    bool fileExists;
    std::string text;
};

class TavikApIniFallbackTest : public TavikApIniTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(TavikApIniFallbackTest, FallbackProductAfterTheBoxes)
{
    const FallbackCase& c = GetParam();
    if (c.fileExists) {
        WithIni(c.text);
    } else {
        machine = winsim::MachineBuilder("xp32").program(ProgramFolder + "qInst_Tools.exe").make_current();
        // Answers are scripted before the list is constructed, in the order in which the boxes
        // appear. A missing file gives this box and then the one about invalid content.
        machine->script().answer(IDOK, "Error", "Can't find UnZip Ini file");
    }
    machine->script().answer(IDOK, "Error", "Invalid drvInstall.ini");
    TavikApIni list(1);

    std::vector<std::pair<std::string, UINT>> boxes;
    for (const winsim::MessageBoxRecord& box : machine->message_boxes()) {
        boxes.push_back({box.call.text, box.call.flags});
    }
    std::vector<std::pair<std::string, UINT>> expected;
    if (!c.fileExists) {
        expected.push_back({"Can't find UnZip Ini file", 0x50030u});
    }
    // The flags of the two boxes differ only in the bit 0x1000.
    expected.push_back({"Invalid drvInstall.ini", 0x51030u});
    EXPECT_EQ(boxes, expected);
    EXPECT_TRUE(machine->script().failures().empty());

    // Exactly one product must exist before the checks below look into it.
    ASSERT_EQ(list.GetAll(nullptr), 1);
    HwSettingIO* fallback = list.GetSelected();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetName(), "");
    EXPECT_EQ(fallback->GetHardwareId(), 925);
    EXPECT_EQ(fallback->GetInt(ParamId::InstallDriver, 0), 925);
    EXPECT_STREQ(fallback->GetString(ParamId::bInstallDrvSelected), "1");
}

// Gives the same 50000 pseudo-random bytes on every run, so a failure can be repeated.
std::string Garbage()
{
    std::string bytes;
    unsigned state = 99;
    for (int i = 0; i < 50000; ++i) {
        // Unsigned overflow wraps, which the generator relies on. From 99 the first state is
        // 1873839200; shifted right by 16 that is 28592, whose low byte is 0xB0.
        state = state * 1103515245 + 12345;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

// Each text leaves no usable product. In OnlyInfo the number stands in the skipped section, and in
// Truncated the key breaks off before its value, so XN925 has no product number.
INSTANTIATE_TEST_SUITE_P(
    Cases, TavikApIniFallbackTest,
    ::testing::Values(FallbackCase{"MissingFile", false, ""}, FallbackCase{"EmptyFile", true, ""},
                      FallbackCase{"OnlyInfo", true, "[__info]\r\nQ_HardwareID=925\r\n"},
                      FallbackCase{"Binary", true, Garbage()},
                      FallbackCase{"Truncated", true, "[XN925]\r\nQ_Hardwa"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TavikApIniTest, SelectByOwnName)
{
    machine = SampleMachine().make_current();
    TavikApIni list(1);
    list.Select("WDH235");
    EXPECT_STREQ(list.GetSelected()->GetName(), "WDH235");
    std::vector<HwSettingIO*> all(list.GetAll(nullptr));
    list.GetAll(all.data());
    std::vector<std::string> marks;
    for (HwSettingIO* product : all) {
        marks.push_back(product->GetString(ParamId::bApSettingSelected));
    }
    // WDH235 is seventh in name order, so the single mark is at index 6. This mark is separate
    // from bInstallDrvSelected.
    EXPECT_EQ(marks, (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "1", "0", "0", "0"}));

    // No exact match: the selection stays, every mark goes.
    list.Select("wdh235");
    // The selected product is remembered apart from the marks, so it survives when all of them are
    // cleared.
    EXPECT_STREQ(list.GetSelected()->GetName(), "WDH235");
    for (HwSettingIO* product : all) {
        EXPECT_STREQ(product->GetString(ParamId::bApSettingSelected), "0");
    }
}

// If the text after the bracket kept [A] from counting as a header, its lines would fall into
// section B and A would be missing from the list.
TEST_F(TavikApIniTest, AHeaderWithACommentStartsItsSection)
{
    WithIni("[B]\r\nQ_HardwareID=461\r\n"
            "[A] ; DVB-T stick\r\nQ_HardwareID=925\r\nInfFileNameXp32_1=a_only.inf\r\n"
            "  [C];\r\nQ_HardwareID=235\r\n");
    TavikApIni list(1);
    ASSERT_EQ(Products(list), (std::vector<Listed>{{"A", 925, "1"}, {"B", 461, "0"}, {"C", 235, "0"}}));
    std::vector<HwSettingIO*> all(list.GetAll(nullptr));
    list.GetAll(all.data());
    EXPECT_STREQ(all[0]->GetString(ParamId::InfFileNameXp32_1), "a_only.inf");
    EXPECT_STREQ(all[1]->GetString(ParamId::InfFileNameXp32_1), "");
}

TEST_F(TavikApIniTest, HugeFile)
{
    // One value of 1048576 characters checks that long lines are not cut. "Long" sorts before
    // "P1000", so without marks it is the selected product, and with the 300 sections below the
    // list holds 301.
    std::string text = "[Long]\r\nQ_HardwareID=461\r\nOemProductName=" + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 300; ++i) {
        text += "[P" + std::to_string(1000 + i) + "]\r\nQ_HardwareID=925\r\n";
        for (int k = 0; k < 100; ++k) {
            text += "junk line " + std::to_string(k) + "\r\n";
        }
    }
    WithIni(text);
    TavikApIni list(1);
    EXPECT_EQ(list.GetAll(nullptr), 301);
    EXPECT_STREQ(list.GetSelected()->GetName(), "Long");
    EXPECT_EQ(std::string(list.GetSelected()->GetString(ParamId::OemProductName)).size(), 1u << 20);
}

// The fallback product belongs to type 1: with type 0 the list stays empty even though the machine
// has a sample file, and nothing is selected.
TEST_F(TavikApIniTest, OtherTypesLoadNothing)
{
    machine = SampleMachine().make_current();
    TavikApIni list(0);
    EXPECT_EQ(list.GetAll(nullptr), 0);
    EXPECT_EQ(list.GetSelected(), nullptr);
}

}  // namespace
