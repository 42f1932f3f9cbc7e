/*
 * Checks how a setting object keeps one text per row of ParamKeyTable, and how those texts are
 * written, converted to numbers, copied and reset. The tests use two small subclasses: one whose
 * SaveToRegistry does nothing, and one that also logs the ids read from it. Where the whole table
 * matters, a test loops over ParamKeyTable, so a new row is covered without a change here. The
 * last two tests turn to the registry helpers and compare their effects with the simulated
 * machine's own registry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ParamId.h"
#include "ParamKeyTable.h"
#include "SettingsTestMachine.h"
#include "TavikSettingBase.h"

namespace {

// The store class adds saving to the registry; these tests need none.
class TestSetting : public TavikSettingBase {
public:
    using TavikSettingBase::TavikSettingBase;
    void SaveToRegistry(const char*) override {}
};

// Records the ids that CopyFrom asks of its source.
class RecordingSetting : public TestSetting {
public:
    using TestSetting::TestSetting;
    const char* GetString(int32_t id) const override
    {
        asked.push_back(id);
        return TestSetting::GetString(id);
    }
    // Mutable because GetString is const. Reads made by a test itself are logged too, so the log
    // has to be checked before the test reads from the source.
    mutable std::vector<int32_t> asked;
};

// Must stay absent from ParamKeyTable: an id with a row would give its stored text instead of
// "Error".
constexpr int32_t NotARow = 10023;

class TavikSettingTest : public SettingsMachineTest {};

TEST_F(TavikSettingTest, HoldsOneValuePerRow)
{
    TestSetting setting(925, 925);
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        // "Error" is the answer for an id without a row, so no default may have that text.
        EXPECT_STRNE(setting.GetString(entry.ParamID), "Error") << entry.key;
        EXPECT_STREQ(setting.GetKeyName(entry.ParamID), entry.key);
    }
    // No default is written for the INF slots.
    EXPECT_STREQ(setting.GetString(ParamId::InfFileNameXp32_0), "");
    EXPECT_STREQ(setting.GetName(), "");
    EXPECT_EQ(setting.GetControl(), nullptr);
}

TEST_F(TavikSettingTest, EveryRowKeepsItsOwnValue)
{
    TestSetting setting(925, 925);
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        setting.SetString(entry.ParamID, (std::string("value of ") + entry.key).c_str());
    }
    // Reading starts only after all rows are written. If two rows shared one slot, the later write
    // would show up under the earlier id.
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_EQ(setting.GetString(entry.ParamID), std::string("value of ") + entry.key);
    }
}

TEST_F(TavikSettingTest, IdOutsideTheTableReadsErrorAndIgnoresWrites)
{
    TestSetting setting(925, 925);
    // Built with the same arguments and never written to, so it shows what each row must still
    // hold after the stray writes.
    TestSetting untouched(925, 925);
    // Next to rows, far from them, and the ends of the range.
    for (const int32_t id : {NotARow, 9799, 9889001, 0, -1, -9800, INT32_MIN, INT32_MAX}) {
        setting.SetString(id, "text");
        setting.SetInt(id, 3);
        EXPECT_STREQ(setting.GetString(id), "Error") << id;
        EXPECT_STREQ(setting.GetKeyName(id), "Error") << id;
        // The passed default of 7 is for a row whose text is no number; an id without a row gives
        // -1 whatever the default.
        EXPECT_EQ(setting.GetInt(id, 7), -1) << id;
    }
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(setting.GetString(entry.ParamID), untouched.GetString(entry.ParamID)) << entry.key;
    }
}

TEST_F(TavikSettingTest, GetIntConvertsOrGivesTheDefault)
{
    struct Case {
        const char* text;
        int expected;
    };
    // The whole text has to be a number: "12abc" gives the default 7, not 12. A leading space is
    // accepted, and "$" marks hexadecimal, so "$1F" is 1 * 16 + 15 = 31.
    const Case cases[] = {
        {"0", 0}, {"-12", -12}, {" 42", 42}, {"$1F", 31}, {"word", 7}, {"", 7}, {"12abc", 7},
    };
    TestSetting setting(925, 925);
    for (const Case& c : cases) {
        setting.SetString(ParamId::InstallDriver, c.text);
        EXPECT_EQ(setting.GetInt(ParamId::InstallDriver, 7), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(TavikSettingTest, WritesStoreTexts)
{
    TestSetting setting(925, 925);
    setting.SetInt(ParamId::OemCompany, -5);
    EXPECT_STREQ(setting.GetString(ParamId::OemCompany), "-5");
    setting.SetString(ParamId::OemCompany, nullptr);
    EXPECT_STREQ(setting.GetString(ParamId::OemCompany), "");
    // A value written from its own text stays whole.
    setting.SetString(ParamId::UiCaption, "caption");
    // The argument may point into the very value being replaced, so SetString must not clear the
    // old text before it has taken the new one.
    setting.SetString(ParamId::UiCaption, setting.GetString(ParamId::UiCaption));
    EXPECT_STREQ(setting.GetString(ParamId::UiCaption), "caption");
    // The hardware id has no separate number: the setter writes the Q_HardwareID row as text, and
    // the getter converts it back. The sub id below is checked in the other direction, from text
    // to number.
    setting.SetHardwareId(4681);
    EXPECT_EQ(setting.GetHardwareId(), 4681);
    EXPECT_STREQ(setting.GetString(ParamId::Q_HardwareID), "4681");
    setting.SetString(ParamId::Q_HardwareSubID, "3");
    EXPECT_EQ(setting.GetHardwareSubId(), 3);
}

TEST_F(TavikSettingTest, ConstructorsSetInstallDriverAndName)
{
    // Two different numbers, so that swapped arguments would be noticed: the first goes to the
    // hardware id row, the second to InstallDriver.
    TestSetting plain(4681, 12);
    EXPECT_STREQ(plain.GetString(ParamId::InstallDriver), "12");
    EXPECT_STREQ(plain.GetString(ParamId::Q_HardwareID), "4681");
    TestSetting named(4681, 12, "XN468 setting");
    EXPECT_STREQ(named.GetName(), "XN468 setting");
}

TEST_F(TavikSettingTest, CopyFromWalksAscendingAndKeepsNames)
{
    RecordingSetting source(846, 846, "source");
    source.SetString(ParamId::CmdLineParameter, "1 /s");
    TestSetting target(925, 925, "target");
    target.CopyFrom(&source);

    // One read per row; together with the strictly rising ids below, this rules out an id asked
    // twice. It comes before the comparison loop, whose own GetString calls add to the log.
    ASSERT_EQ(source.asked.size(), static_cast<size_t>(ParamKeyCount));
    for (size_t i = 1; i < source.asked.size(); ++i) {
        EXPECT_LT(source.asked[i - 1], source.asked[i]);
    }
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(target.GetString(entry.ParamID), source.GetString(entry.ParamID)) << entry.key;
    }
    // CopyFrom takes the values only; the copying constructor, tested next, takes the name and the
    // control as well.
    EXPECT_STREQ(target.GetName(), "target");
    EXPECT_STREQ(source.GetName(), "source");
}

TEST_F(TavikSettingTest, CopyingConstructorTakesEverythingOfTheSource)
{
    TestSetting source(925, 925, "source");
    // Zero has to arrive as a value like any other, not be taken for "unset" and replaced.
    source.SetHardwareId(0);
    source.SetString(ParamId::DvbtAvailable, "0");
    source.SetString(ParamId::ConnectHardwareString, "plug it");
    // Any address: the setting only keeps the pointer.
    auto* control = reinterpret_cast<TControl*>(&source);
    source.SetControl(control);

    TestSetting copy(&source);
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(copy.GetString(entry.ParamID), source.GetString(entry.ParamID)) << entry.key;
    }
    EXPECT_STREQ(copy.GetName(), "source");
    EXPECT_EQ(copy.GetControl(), control);
    EXPECT_EQ(copy.GetHardwareId(), 0);
}

TEST_F(TavikSettingTest, ResetToDefaultsDropsEveryWrittenValue)
{
    TestSetting setting(846, 1, "name");
    setting.SetString(ParamId::InfFileNameXp32_0, "a.inf");
    setting.SetString(ParamId::ShowRestartPC, "0");
    setting.ResetToDefaults(4681);
    EXPECT_STREQ(setting.GetString(ParamId::InfFileNameXp32_0), "");
    EXPECT_STREQ(setting.GetString(ParamId::ShowRestartPC), "1");
    // The argument of the reset ends up in InstallDriver, not the 1 given to the constructor.
    EXPECT_STREQ(setting.GetString(ParamId::InstallDriver), "4681");
    EXPECT_STREQ(setting.GetName(), "name");
}

TEST_F(TavikSettingTest, RegistryValuesBelowTheCurrentUser)
{
    TestSetting setting(925, 925);
    const char* key = "Software\\TAVIKON\\Test";
    EXPECT_EQ(setting.ReadRegInt(key, "Count"), 0);
    setting.WriteRegInt(key, "Count", -3);
    EXPECT_EQ(setting.ReadRegInt(key, "Count"), -3);
    const winsim::RegValue* count = machine->registry().value("HKCU\\Software\\TAVIKON\\Test", "Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->type, static_cast<DWORD>(REG_DWORD));

    char buffer[8];
    EXPECT_FALSE(setting.ReadRegString(key, "Name", buffer, sizeof buffer));
    setting.WriteRegString(key, "Name", "a long registry text", 0);
    ASSERT_TRUE(setting.ReadRegString(key, "Name", buffer, sizeof buffer));
    // Eight bytes hold seven characters and the terminator, so the text is cut after "a long " and
    // the call still reports success.
    EXPECT_STREQ(buffer, "a long ");

    const unsigned char bytes[3] = {1, 2, 3};
    unsigned char read[4] = {};
    EXPECT_FALSE(setting.ReadRegBinary(key, "Blob", read, sizeof read));
    setting.WriteRegBinary(key, "Blob", bytes, sizeof bytes);
    ASSERT_TRUE(setting.ReadRegBinary(key, "Blob", read, sizeof read));
    EXPECT_EQ(std::memcmp(read, bytes, sizeof bytes), 0);

    // The settings themselves are not touched.
    EXPECT_STREQ(setting.GetString(ParamId::InstallDriver), "925");
    EXPECT_EQ(setting.Reserved13(1, 2, 3), 0);
}

TEST_F(TavikSettingTest, RegistryKeyThatCannotBeOpened)
{
    const char* key = "Software\\TAVIKON\\Locked";
    // The value exists with 5, so the 0 read below comes from the refused key and not from a
    // missing value. The machine is replaced before the setting is made.
    machine = winsim::MachineBuilder("xp32")
                  .reg_dword(std::string("HKCU\\") + key, "Count", 5)
                  .deny_key(std::string("HKCU\\") + key)
                  .make_current();
    TestSetting setting(925, 925);
    EXPECT_EQ(setting.ReadRegInt(key, "Count"), 0);
    char buffer[8] = "before";
    EXPECT_FALSE(setting.ReadRegString(key, "Count", buffer, sizeof buffer));
    // A failed read leaves the caller's buffer as it was.
    EXPECT_STREQ(buffer, "before");
    setting.WriteRegInt(key, "Count", 9);
    // Looks into the machine's registry directly, past the denied key. The first byte of a
    // REG_DWORD is its lowest, so 5 here means that the 9 was not stored.
    EXPECT_EQ(machine->registry().value(std::string("HKCU\\") + key, "Count")->data[0], 5);
}

}  // namespace
