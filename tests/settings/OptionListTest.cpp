#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HKLM_RegDataRW.h"
#include "HwSettingIO.h"
#include "IntRegData.h"
#include "OptionListFillers.h"
#include "ParamId.h"
#include "ProductTable.h"
#include "SettingString.h"
#include "SettingsTestMachine.h"
#include "StringRegData.h"

namespace {

TEST(IntRegData, PreviousValueFollowsChangesOnly)
{
    IntRegData data("Name", 5);
    struct Step {
        int set;
        int current;
        int previous;
    };
    const Step steps[] = {{5, 5, 5}, {7, 7, 5}, {9, 9, 7}, {9, 9, 7}};
    for (const Step& step : steps) {
        data.SetValue(step.set);
        EXPECT_EQ(data.GetValue(), step.current) << step.set;
        EXPECT_EQ(data.GetPrevious(), step.previous) << step.set;
    }
    data.Revert();
    EXPECT_EQ(data.GetValue(), 7);
    EXPECT_EQ(data.GetPrevious(), 9);
    data.Commit();
    EXPECT_EQ(data.GetPrevious(), 7);
    data.SetDefault(3);
    EXPECT_EQ(data.GetDefault(), 3);
    EXPECT_EQ(data.GetValue(), 7);
    EXPECT_STREQ(data.GetName(), "Name");
    EXPECT_EQ(data.GetId(), 0);
    EXPECT_EQ(static_cast<const ISetting&>(data).Reserved8(), 0);
    EXPECT_EQ(IntRegData(nullptr, 1).GetName(), nullptr);
}

TEST(IntRegData, TakesNameAndValueFromASetting)
{
    HwSettingIO setting(925, 925);
    setting.SetString(ParamId::TestItemId, "33335");
    setting.SetString(ParamId::UsbSpeed, "fast");

    struct Case {
        int32_t id;
        const ITavikSetting* source;
        const char* name;
        int value;
    };
    const Case cases[] = {
        {ParamId::TestItemId, &setting, "TestItemId", 33335},
        {ParamId::UsbSpeed, &setting, "UsbSpeed", 4},  // not a number: the default
        {ParamId::TestItemId, nullptr, nullptr, 4},
    };
    for (const Case& c : cases) {
        IntRegData data(c.id, c.source, 4);
        EXPECT_EQ(data.GetValue(), c.value) << c.id;
        EXPECT_EQ(data.GetDefault(), 4) << c.id;
        EXPECT_EQ(data.GetPrevious(), 4) << c.id;
        EXPECT_EQ(data.GetId(), c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(data.GetName(), nullptr);
        } else {
            EXPECT_STREQ(data.GetName(), c.name);
        }
    }
}

class StringRegDataTest : public SettingsMachineTest {};

TEST_F(StringRegDataTest, LoadsAndSavesThroughTheRegistry)
{
    const std::string key = "Software\\TAVIKON\\Options";
    const std::string longText(2000, 'y');
    machine = winsim::MachineBuilder("xp32")
                  .reg_sz("HKCU\\" + key, "Present", "stored")
                  .reg_sz("HKCU\\" + key, "Long", longText)
                  .make_current();
    HKLM_RegDataRW registry(key.c_str(), 0);

    struct Case {
        const char* name;
        const char* defaultText;
        bool loads;
        std::string value;
    };
    const Case cases[] = {
        {"Present", "default", true, "stored"},
        {"Missing", "default", false, "default"},
        {"Long", nullptr, true, longText.substr(0, 1023)},
        {nullptr, "default", false, "default"},
    };
    for (const Case& c : cases) {
        StringRegData data(c.name, c.defaultText);
        EXPECT_EQ(data.LoadFrom(&registry), c.loads) << (c.name ? c.name : "null");
        EXPECT_EQ(data.GetValue(), c.value) << (c.name ? c.name : "null");
        EXPECT_STREQ(data.GetDefault(), c.defaultText ? c.defaultText : "");
    }

    StringRegData saved("Saved", "first");
    saved.SetValue("second");
    EXPECT_TRUE(saved.SaveTo(&registry));
    EXPECT_EQ(machine->registry().value("HKCU\\" + key, "Saved")->type, static_cast<DWORD>(REG_SZ));
    StringRegData reread("Saved", nullptr);
    EXPECT_TRUE(reread.LoadFrom(&registry));
    EXPECT_STREQ(reread.GetValue(), "second");
    EXPECT_FALSE(StringRegData(nullptr, "x").SaveTo(&registry));
    const IStringSetting& asInterface = saved;
    EXPECT_EQ(asInterface.Reserved4(), 0);
    EXPECT_EQ(asInterface.GetReserved(), 0);

    HKLM_RegDataRW closed("Software\\TAVIKON\\Absent", 1);
    EXPECT_FALSE(saved.SaveTo(&closed));
}

// A list with the keys 1, 2 and 1 and the texts A, B and C.
class OptionList : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.Add(1, "A", 10, 1);
        list.Add(2, "B", 20, 0);
        list.Add(1, "C", 30, 1);
        list.SetChangeCallback(&OptionList::Record, this);
    }

    static void Record(void* context)
    {
        OptionList* self = static_cast<OptionList*>(context);
        self->selections.push_back(self->list.GetKey());
    }

    SettingString list{"Choice", 2};
    std::vector<int> selections;
};

TEST_F(OptionList, LookUpsAndTheirFallbacks)
{
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.IndexOfKey(1), 0);
    EXPECT_EQ(list.IndexOfKey(7), -1);
    EXPECT_STREQ(list.GetNameOfKey(1), "A");
    EXPECT_STREQ(list.GetNameOfKey(7), "Error");
    EXPECT_EQ(list.GetDataOfKey(1), 10);
    EXPECT_EQ(list.GetDataOfKey(7), 0);
    EXPECT_TRUE(list.HasKey(2));
    EXPECT_FALSE(list.HasKey(7));

    struct Case {
        int index;
        const char* name;
        int key;
        uint8_t enabled;
        intptr_t data;
    };
    const Case cases[] = {
        {0, "A", 1, 1, 10}, {1, "B", 2, 0, 20}, {2, "C", 1, 1, 30},
        {-1, "Error", -1, 0, 0}, {3, "Error", -1, 0, 0}, {5, "Error", -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(list.GetNameAt(c.index), c.name) << c.index;
        EXPECT_EQ(list.GetKeyAt(c.index), c.key) << c.index;
        EXPECT_EQ(list.GetEnabledAt(c.index), c.enabled) << c.index;
        EXPECT_EQ(list.GetDataAt(c.index), c.data) << c.index;
    }

    list.SetEnabled(1, 0);
    EXPECT_EQ(list.GetEnabledAt(0), 0);
    EXPECT_EQ(list.GetEnabledAt(2), 0);
    EXPECT_TRUE(list.RemoveKey(1));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_STREQ(list.GetNameAt(0), "B");
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(OptionList, SelectionsRunTheCallback)
{
    EXPECT_EQ(list.GetKey(), 2);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_STREQ(list.GetCurrentName(), "B");
    EXPECT_STREQ(list.GetName(), "Choice");
    EXPECT_EQ(list.GetDefaultKey(), 2);

    // Both options named A are selected, in list order.
    list.Add(9, "A", 0, 1);
    list.SelectByName("A");
    EXPECT_EQ(selections, (std::vector<int>{1, 9}));
    EXPECT_EQ(list.GetKey(), 9);
    list.SelectByName("a");
    EXPECT_EQ(selections.size(), 2u);

    EXPECT_FALSE(list.SelectByKey(7));
    EXPECT_FALSE(list.SelectAt(4));
    EXPECT_FALSE(list.SelectAt(-1));
    EXPECT_EQ(selections.size(), 2u);
    EXPECT_TRUE(list.SelectAt(1));
    EXPECT_EQ(list.GetKey(), 2);
    EXPECT_TRUE(list.SelectByKey(1));
    EXPECT_EQ(selections, (std::vector<int>{1, 9, 2, 1}));

    // Revert goes back to the key before the last change and reports it.
    list.Revert();
    EXPECT_EQ(list.GetKey(), 2);
    EXPECT_EQ(selections.back(), 2);
    list.Commit();
    list.SelectByKey(9);
    list.Revert();
    EXPECT_EQ(list.GetKey(), 2);
}

TEST_F(OptionList, CurrentKeyOutsideTheList)
{
    SettingString other("Other", 42);
    other.Add(1, "A", 0, 1);
    EXPECT_EQ(other.GetKey(), 42);
    EXPECT_EQ(other.GetCurrentIndex(), -1);
    EXPECT_STREQ(other.GetCurrentName(), "ErrorSettingString");
    // Reverting to a key that is not listed changes the key without a callback.
    list.RemoveKey(2);
    list.SelectByKey(1);
    selections.clear();
    list.Revert();
    EXPECT_EQ(list.GetKey(), 2);
    EXPECT_TRUE(selections.empty());
}

TEST(OptionListFromSetting, StartsAtTheSettingsValue)
{
    HwSettingIO setting(925, 925);
    setting.SetString(ParamId::TestItemId, "33336");
    SettingString list(ParamId::TestItemId, &setting, 33333);
    EXPECT_TRUE(FillTestModeList(&list));
    EXPECT_EQ(list.GetId(), ParamId::TestItemId);
    EXPECT_STREQ(list.GetName(), "TestItemId");
    EXPECT_EQ(list.GetDefaultKey(), 33333);
    EXPECT_STREQ(list.GetCurrentName(), "Tuner Quality Test");

    const int keys[] = {33333, 33334, 33335, 33336, 43341, 43342, 33339, 33340};
    ASSERT_EQ(list.GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list.GetKeyAt(i), keys[i]);
        EXPECT_EQ(list.GetEnabledAt(i), 1);
        EXPECT_EQ(list.GetDataAt(i), 0);
    }
    EXPECT_STREQ(list.GetNameAt(4), "ATSC/DVBT Field Test");
    EXPECT_STREQ(list.GetNameAt(7), "TV Systems Test");
}

TEST(OptionListFillers, BridgeChipsPerProduct)
{
    struct Case {
        int productNumber;
        std::vector<int> keys;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {235, {2820, 2830, 2840, 2860, 2870, 2880}, {"2820", "2830", "2840", "2860", "2870", "2880"}},
        {842, {2860, 2870, 2880}, {"2860", "2870", "2880"}},
        {481, {5238}, {"5238"}},
        {926, {5238}, {"5238"}},
        {536, {6010}, {"6010"}},
        {420, {9015}, {"9015"}},
        {459, {2831}, {"2831"}},
        {731, {84323, 84324}, {"843_23", "843_24Z"}},
        {7591, {}, {}},
    };
    for (const Case& c : cases) {
        SettingString list("Chip", 0);
        list.Add(1, "kept", 0, 1);
        EXPECT_EQ(FillBridgeChipList(c.productNumber, &list), static_cast<int>(c.keys.size()) + 1)
            << c.productNumber;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            EXPECT_EQ(list.GetKeyAt(index), c.keys[i]) << c.productNumber;
            EXPECT_EQ(list.GetNameAt(index), c.texts[i]) << c.productNumber;
            EXPECT_EQ(list.GetEnabledAt(index), 1);
        }
    }
}

TEST(OptionListFillers, EepromTypesPointAtTheirRows)
{
    SettingString list("Eeprom", 0);
    EXPECT_EQ(FillOemProductList(&list), 1);
    ASSERT_EQ(list.GetCount(), static_cast<int>(OemProductTable.size()));

    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {0, "Tavik-XN836"},
        {6, "Fentry-JWL934 without Radio"},
        {13, "Sefami-ZORQ Wave QT"},
        {14, "Ruvon-JWL358"},
        {20, "Quorvell-XN614Q Quorvell"},
        {24, "Solvane-Vortana QX PCI (XN916)"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(list.GetNameAt(c.index), c.text);
    }
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* row = reinterpret_cast<const OemProductEntry*>(list.GetDataAt(i));
        ASSERT_EQ(row, &OemProductTable[static_cast<size_t>(i)]);
        EXPECT_EQ(list.GetKeyAt(i), static_cast<int>(row->pciSubsystemId));
        EXPECT_EQ(list.GetEnabledAt(i), 1);
    }
}

}  // namespace
