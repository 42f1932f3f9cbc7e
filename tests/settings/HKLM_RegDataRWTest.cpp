#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vcl/Registry.h>

#include "HKLM_RegDataRW.h"
#include "SettingsTestMachine.h"

namespace {

const char Key[] = "Software\\TAVIKON\\Values";
const std::string MachineKey = std::string("HKCU\\") + Key;

class RegDataTest : public SettingsMachineTest {};

TEST_F(RegDataTest, WriterCreatesTheKeyAndRoundTripsValues)
{
    HKLM_RegDataRW writer(Key, 0);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.WriteInt("Int", 42));
    EXPECT_TRUE(writer.WriteString("Text", "value"));
    const unsigned char bytes[2] = {7, 8};
    EXPECT_TRUE(writer.WriteBinary("Bytes", bytes, sizeof bytes));

    HKLM_RegDataRW reader(Key, 1);
    ASSERT_TRUE(reader.IsOpen());
    int number = 0;
    EXPECT_TRUE(reader.ReadInt("Int", &number));
    EXPECT_EQ(number, 42);
    char text[16];
    EXPECT_TRUE(reader.ReadString("Text", text, sizeof text));
    EXPECT_STREQ(text, "value");
    unsigned char read[2] = {};
    EXPECT_TRUE(reader.ReadBinary("Bytes", read, sizeof read));
    EXPECT_EQ(std::memcmp(read, bytes, sizeof bytes), 0);
    EXPECT_EQ(machine->registry().value(MachineKey, "Int")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(machine->registry().value(MachineKey, "Bytes")->type, static_cast<DWORD>(REG_BINARY));
}

TEST_F(RegDataTest, LongTextIsCutToTheBuffer)
{
    const std::string longText(2000, 'x');
    machine = winsim::MachineBuilder("xp32").reg_sz(MachineKey, "Long", longText).make_current();
    HKLM_RegDataRW reader(Key, 1);
    char buffer[1024];
    std::memset(buffer, 'z', sizeof buffer);
    ASSERT_TRUE(reader.ReadString("Long", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), longText.substr(0, 1023));
}

TEST_F(RegDataTest, MissingValuesKeysAndNames)
{
    machine = winsim::MachineBuilder("xp32").reg_dword(MachineKey, "Int", 3).make_current();
    HKLM_RegDataRW reader(Key, 1);
    int number = 11;
    char text[8] = "keep";
    EXPECT_FALSE(reader.ReadInt("Missing", &number));
    EXPECT_FALSE(reader.ReadInt(nullptr, &number));
    EXPECT_EQ(number, 11);
    EXPECT_FALSE(reader.ReadString("Missing", text, sizeof text));
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(reader.DeleteValue("Missing"));

    HKLM_RegDataRW writer(Key, 0);
    EXPECT_FALSE(writer.WriteInt(nullptr, 1));
    EXPECT_TRUE(writer.DeleteValue("Int"));
    EXPECT_EQ(machine->registry().value(MachineKey, "Int"), nullptr);

    // A read-only reader of a missing key is not open and writes nothing.
    HKLM_RegDataRW absent("Software\\TAVIKON\\Absent", 1);
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_FALSE(absent.WriteInt("Int", 1));
    EXPECT_FALSE(absent.WriteString("Text", "t"));
    EXPECT_FALSE(absent.WriteBinary("Bytes", "b", 1));
    EXPECT_EQ(machine->registry().open("HKCU\\Software\\TAVIKON\\Absent"), nullptr);

    HKLM_RegDataRW none(nullptr, 0);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.ReadInt("Int", &number));
}

TEST_F(RegDataTest, RegistryErrorsReachTheCaller)
{
    machine = winsim::MachineBuilder("xp32")
                  .reg_sz(MachineKey, "Text", "value")
                  .reg_binary(MachineKey, "Bytes", {1, 2, 3, 4})
                  .make_current();
    HKLM_RegDataRW reader(Key, 1);
    ASSERT_TRUE(reader.IsOpen());
    int number = 0;
    unsigned char small[2] = {};
    char text[8] = {};
    EXPECT_THROW(reader.ReadInt("Text", &number), ERegistryException);
    EXPECT_THROW(reader.ReadBinary("Text", small, sizeof small), ERegistryException);
    EXPECT_THROW(reader.ReadBinary("Bytes", small, sizeof small), ERegistryException);
    EXPECT_THROW(reader.ReadString("Bytes", text, sizeof text), ERegistryException);
    // Open, but read-only.
    EXPECT_THROW(reader.WriteInt("Int", 1), ERegistryException);
    EXPECT_EQ(machine->registry().value(MachineKey, "Int"), nullptr);
}

}  // namespace
