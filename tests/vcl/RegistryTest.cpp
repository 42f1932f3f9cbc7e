#include "MachineFixture.h"

#include <functional>
#include <vector>

#include "vcl.h"

namespace {

const char kRoot[] = "HKCU\\Software\\TAVIKON\\Tuner\\1.00.000";

std::vector<AnsiString> LinesOf(const TStringList& list)
{
    std::vector<AnsiString> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

class Registry : public MachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32")
                .reg_sz(std::string(kRoot) + "\\XN925", "Q_HardwareID", "925")
                .reg_dword(std::string(kRoot) + "\\XN925", "Count", 0xFFFFFFFF)
                .reg_binary(std::string(kRoot) + "\\XN925", "Blob", {1, 2, 3, 4, 5})
                .reg_expand_sz(std::string(kRoot) + "\\XN925", "Path", "%SystemRoot%\\x")
                .reg_multi_sz(std::string(kRoot) + "\\XN925", "Multi", {"a", "b"})
                .reg_key(std::string(kRoot) + "\\XN925\\Sub\\Deeper")
                .reg_key(std::string(kRoot) + "\\QF461")
                .reg_sz("HKLM\\SOFTWARE\\Tavikon\\InstllShield_Install", "Done", "1")
                .deny_key("HKLM\\SOFTWARE\\Locked"));
    }

    TRegistry reg;
};

TEST_F(Registry, StartsOnTheCurrentUserWithNoKeyOpen)
{
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.Access(), static_cast<REGSAM>(KEY_ALL_ACCESS));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(Registry, OpensRelativeAndAbsolutePaths)
{
    ASSERT_TRUE(reg.OpenKey("Software\\TAVIKON", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\TAVIKON");
    ASSERT_TRUE(reg.OpenKey("tuner\\1.00.000", false));  // below the open key, any case
    EXPECT_EQ(reg.CurrentPath(), "Software\\TAVIKON\\tuner\\1.00.000");
    EXPECT_EQ(reg.ReadString("Missing"), "");
    ASSERT_TRUE(reg.OpenKey("XN925", false));
    EXPECT_EQ(reg.ReadString("Q_HardwareID"), "925");

    ASSERT_TRUE(reg.OpenKey("\\Software\\TAVIKON", false));  // from the root again
    EXPECT_EQ(reg.CurrentPath(), "Software\\TAVIKON");
    EXPECT_FALSE(reg.OpenKey("\\Software\\Nowhere", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\TAVIKON");  // a failed open keeps the open key

    reg.CloseKey();
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(Registry, OpenKeyCreatesOnlyWhenAsked)
{
    EXPECT_FALSE(reg.OpenKey("Software\\New\\Key", false));
    EXPECT_FALSE(reg.KeyExists("Software\\New"));
    ASSERT_TRUE(reg.OpenKey("Software\\New\\Key", true));
    reg.WriteString("Name", "value");
    reg.CloseKey();
    EXPECT_EQ(machine().registry().value("HKCU\\Software\\New\\Key", "Name")->data, winsim::reg_sz_bytes("value"));
}

TEST_F(Registry, SettingTheRootKeyClosesTheOpenKey)
{
    ASSERT_TRUE(reg.OpenKey("Software", false));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tavikon\\InstllShield_Install", false));
    EXPECT_EQ(reg.ReadString("Done"), "1");
}

TEST_F(Registry, ReadsEachType)
{
    ASSERT_TRUE(reg.OpenKey(std::string("\\Software\\TAVIKON\\Tuner\\1.00.000\\XN925"), false));
    EXPECT_EQ(reg.ReadInteger("Count"), -1);
    EXPECT_EQ(reg.ReadString("Path"), "%SystemRoot%\\x");
    unsigned char buffer[8] = {};
    EXPECT_EQ(reg.ReadBinaryData("Blob", buffer, sizeof buffer), 5);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 6), (std::vector<unsigned char>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(reg.ReadBinaryData("Missing", buffer, sizeof buffer), 0);

    struct TypeCase {
        const char* name;
        TRegDataType type;
        int size;
    } const types[] = {
        {"Q_HardwareID", rdString, 4},
        {"Count", rdInteger, 4},
        {"Blob", rdBinary, 5},
        {"Path", rdExpandString, 15},
        {"Multi", rdUnknown, 5},
        {"Missing", rdUnknown, -1},
    };
    for (const TypeCase& c : types) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.GetDataType(c.name), c.type);
        EXPECT_EQ(reg.GetDataSize(c.name), c.size);
        EXPECT_EQ(reg.ValueExists(c.name), c.size >= 0);
    }
}

TEST_F(Registry, WritesRoundTrip)
{
    ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
    reg.WriteString("S", "text");
    reg.WriteString("Empty", "");
    reg.WriteInteger("I", -5);
    const unsigned char bytes[] = {9, 8, 7};
    reg.WriteBinaryData("B", bytes, sizeof bytes);
    EXPECT_EQ(reg.ReadString("S"), "text");
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_EQ(reg.GetDataType("Empty"), rdString);
    EXPECT_EQ(reg.ReadInteger("I"), -5);
    EXPECT_EQ(reg.GetDataSize("S"), 5);  // with the terminating zero
    unsigned char read[3] = {};
    EXPECT_EQ(reg.ReadBinaryData("B", read, sizeof read), 3);
    EXPECT_EQ(read[2], 7);
    reg.WriteInteger("S", 1);  // a write replaces the type too
    EXPECT_EQ(reg.GetDataType("S"), rdInteger);
}

// The raising cases: each action on the XN925 key and the message it raises.
TEST_F(Registry, RaisesWhereTheClassLibraryRaises)
{
    unsigned char small[4];
    struct Case {
        const char* what;
        std::function<void(TRegistry&)> action;
        const char* message;
    } const cases[] = {
        {"integer of a string", [](TRegistry& r) { r.ReadInteger("Q_HardwareID"); }, "Invalid data type for 'Q_HardwareID'"},
        {"integer of binary", [](TRegistry& r) { r.ReadInteger("Blob"); }, "Invalid data type for 'Blob'"},
        {"missing integer", [](TRegistry& r) { r.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
        {"string of an integer", [](TRegistry& r) { r.ReadString("Count"); }, "Invalid data type for 'Count'"},
        {"string of a multi-string", [](TRegistry& r) { r.ReadString("Multi"); }, "Invalid data type for 'Multi'"},
        {"binary of a string", [&](TRegistry& r) { r.ReadBinaryData("Q_HardwareID", small, 4); },
         "Invalid data type for 'Q_HardwareID'"},
        {"binary larger than the buffer", [&](TRegistry& r) { r.ReadBinaryData("Blob", small, 4); },
         "Invalid data type for 'Blob'"},
    };
    ASSERT_TRUE(reg.OpenKey("Software\\TAVIKON\\Tuner\\1.00.000\\XN925", false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.action(reg);
            ADD_FAILURE() << "no exception";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
}

TEST_F(Registry, WritesToAReadOnlyKeyOrWithNoKeyRaise)
{
    try {
        reg.WriteString("X", "y");
        ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Failed to set data for 'X'");
    }

    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\TAVIKON\\Tuner\\1.00.000\\XN925"));
    EXPECT_EQ(reg.Access(), static_cast<REGSAM>(KEY_READ));
    EXPECT_EQ(reg.ReadString("Q_HardwareID"), "925");
    EXPECT_THROW(reg.WriteString("Q_HardwareID", "1"), ERegistryException);
    EXPECT_THROW(reg.WriteInteger("Count", 1), ERegistryException);
    const unsigned char b = 1;
    EXPECT_THROW(reg.WriteBinaryData("Blob", &b, 1), ERegistryException);
    EXPECT_FALSE(reg.DeleteValue("Q_HardwareID"));
    EXPECT_EQ(reg.ReadString("Q_HardwareID"), "925");
}

TEST_F(Registry, ADeniedKeyDoesNotOpen)
{
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Locked", false));
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Locked", true));
    EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Locked"));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(Registry, ListsKeyAndValueNames)
{
    TStringList names;
    names.Add("cleared first");
    reg.GetKeyNames(&names);  // no key open
    EXPECT_EQ(names.Count(), 0);

    ASSERT_TRUE(reg.OpenKey("Software\\TAVIKON\\Tuner\\1.00.000", false));
    reg.GetKeyNames(&names);
    EXPECT_EQ(LinesOf(names), (std::vector<AnsiString>{"QF461", "XN925"}));
    ASSERT_TRUE(reg.OpenKey("XN925", false));
    reg.GetValueNames(&names);
    EXPECT_EQ(LinesOf(names), (std::vector<AnsiString>{"Q_HardwareID", "Count", "Blob", "Path", "Multi"}));
    TRegKeyInfo info;
    ASSERT_TRUE(reg.GetKeyInfo(info));
    EXPECT_EQ(info.NumSubKeys, 1);
    EXPECT_EQ(info.NumValues, 5);
    EXPECT_EQ(info.MaxValueLen, 12);  // "Q_HardwareID"
}

TEST_F(Registry, ExistenceAndDeletion)
{
    EXPECT_TRUE(reg.KeyExists("software\\tavikon\\TUNER"));
    EXPECT_FALSE(reg.KeyExists("Software\\Nowhere"));

    ASSERT_TRUE(reg.OpenKey("Software\\TAVIKON\\Tuner\\1.00.000\\XN925", false));
    EXPECT_TRUE(reg.KeyExists("Sub\\Deeper"));  // relative to the open key
    EXPECT_TRUE(reg.DeleteValue("count"));
    EXPECT_FALSE(reg.ValueExists("Count"));
    EXPECT_FALSE(reg.DeleteValue("Count"));
    reg.CloseKey();

    // DeleteKey takes the subkeys with it.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\TAVIKON\\Tuner\\1.00.000\\XN925"));
    EXPECT_FALSE(reg.KeyExists("Software\\TAVIKON\\Tuner\\1.00.000\\XN925"));
    EXPECT_TRUE(reg.KeyExists("Software\\TAVIKON\\Tuner\\1.00.000\\QF461"));
    EXPECT_FALSE(reg.DeleteKey("Software\\TAVIKON\\Tuner\\1.00.000\\XN925"));
}

TEST_F(Registry, ControlSetAliasReachesTheSameKey)
{
    TRegistry writer;
    writer.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(writer.OpenKey("SYSTEM\\CurrentControlSet\\Services\\ntrbda2", true));
    writer.WriteInteger("bandwidth", 7);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SYSTEM\\ControlSet001\\Services\\ntrbda2"));
    EXPECT_EQ(reg.ReadInteger("bandwidth"), 7);
}

}  // namespace
