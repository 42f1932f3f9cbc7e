#include "OptionListFillers.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Doruruved.h"
#include "ProductTable.h"
#include "SettingString.h"

namespace {

struct KeyText {
    int key;
    const char* text;
};

struct BridgeChips {
    std::vector<int> productNumbers;
    std::vector<KeyText> chips;
};

const BridgeChips BridgeChipTable[] = {
    {{235}, {{2820, "2820"}, {2830, "2830"}, {2840, "2840"}, {2860, "2860"}, {2870, "2870"}, {2880, "2880"}}},
    {{842}, {{2860, "2860"}, {2870, "2870"}, {2880, "2880"}}},
    {{452, 481, 846, 926}, {{5238, "5238"}}},
    {{536}, {{6010, "6010"}}},
    {{420}, {{9015, "9015"}}},
    {{459}, {{2831, "2831"}}},
    {{731}, {{84323, "843_23"}, {84324, "843_24Z"}}},
};

const KeyText TestModes[] = {
    {33333, "Mass Production Test 1"}, {33334, "Mass Production Test 2"}, {33335, "Mass Production Test 3"},
    {33336, "Tuner Quality Test"},     {43341, "ATSC/DVBT Field Test"},   {43342, "ATSC/DVBT Field Test 2"},
    {33339, "DVBT Quality Test"},      {33340, "TV Systems Test"},
};

}  // namespace

int FillOemProductList(SettingString* list)
{
    for (const OemProductEntry& row : OemProductTable) {
        const std::string text = std::string(GetOemName(row.oemCompany)) + "-" + row.productName;
        list->Add(static_cast<int>(row.pciSubsystemId), text.c_str(),
                  reinterpret_cast<intptr_t>(&row), row.pciSubsystemId != 0 ? 1 : 0);
    }
    return 1;
}

int FillBridgeChipList(int productNumber, SettingString* list)
{
    for (const BridgeChips& entry : BridgeChipTable) {
        for (int number : entry.productNumbers) {
            if (number != productNumber) {
                continue;
            }
            for (const KeyText& chip : entry.chips) {
                list->Add(chip.key, chip.text, 0, 1);
            }
        }
    }
    return list->GetCount();
}

bool FillTestModeList(SettingString* list)
{
    bool added = false;
    for (const KeyText& mode : TestModes) {
        added = list->Add(mode.key, mode.text, 0, 1);
    }
    return added;
}
