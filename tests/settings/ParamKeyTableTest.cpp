#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ParamId.h"
#include "ParamKeyTable.h"

namespace {

TEST(ParamKeyTable, IdsAndKeysAreUniqueAndInRange)
{
    std::set<int32_t> ids;
    std::set<std::string> keys;
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_TRUE(ids.insert(entry.ParamID).second) << entry.ParamID;
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        EXPECT_GE(entry.ParamID, 9800);
        EXPECT_LE(entry.ParamID, 9889000);
    }
    EXPECT_EQ(ids.size(), 422u);
    EXPECT_EQ(keys.size(), 422u);
}

TEST(ParamKeyTable, KindsComeInFifteenRunsWithTheirCounts)
{
    std::vector<std::pair<int32_t, int>> runs;
    std::map<int32_t, int> perKind;
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        if (runs.empty() || runs.back().first != entry.kind) {
            runs.emplace_back(entry.kind, 0);
        }
        ++runs.back().second;
        ++perKind[entry.kind];
    }
    const std::vector<std::pair<int32_t, int>> expectedRuns = {
        {1, 44}, {9, 36}, {2, 1},  {8, 10}, {2, 1},    {3, 21}, {5, 72},  {4, 1},
        {6, 3},  {5, 1},  {7, 5},  {0, 41}, {209, 60}, {0, 108}, {8, 18},
    };
    EXPECT_EQ(runs, expectedRuns);
    const std::map<int32_t, int> expectedKinds = {{0, 149}, {5, 73}, {209, 60}, {1, 44}, {9, 36}, {8, 28},
                                                  {3, 21},  {7, 5},  {6, 3},    {2, 2},  {4, 1}};
    EXPECT_EQ(perKind, expectedKinds);
}

TEST(ParamKeyTable, RowsKeepTheirPlaceKeyCaseAndKind)
{
    struct Row {
        int index;
        int32_t id;
        const char* key;
        int32_t kind;
    };
    const Row rows[] = {
        {0, 9800, "GOPSizeTable", 1},
        {43, 9846, "GopN_dvd", 1},
        {44, 985000, "Mpeg1VideoBitRateTable", 9},
        {80, 9878, "VideoSource", 2},
        {91, 9879, "DecoderColorType", 2},
        {159, 9969, "3D_Exist", 5},
        {185, 9998, "NtscPalFormat", 4},
        {198, 10024, "Q_HardwareSubID", 0},
        {199, 10025, "Q_HardwareID", 0},
        {291, 10210, "InstallDriver", 209},
        {404, 988100, "AV1_Color_Type", 8},
        {421, 9889000, "DVBT_Color2_SelectEnable", 8},
    };
    for (const Row& row : rows) {
        const ParamKeyEntry& entry = ParamKeyTable[row.index];
        EXPECT_EQ(entry.ParamID, row.id) << row.index;
        EXPECT_STREQ(entry.key, row.key) << row.index;
        EXPECT_EQ(entry.kind, row.kind) << row.index;
    }
}

std::map<int32_t, std::string> KeysById()
{
    std::map<int32_t, std::string> keys;
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        keys[entry.ParamID] = entry.key;
    }
    return keys;
}

// The per-Windows-version settings follow fixed numbering rules.
TEST(ParamKeyTable, PerVersionFamiliesFollowTheirNumbering)
{
    struct Family {
        const char* prefix;
        const char* os;
        int32_t firstId;
    };
    const Family families[] = {
        {"InfFileName", "Vista32", 10215},   {"InfFileName", "2K", 10221},        {"InfFileName", "Xp32", 10227},
        {"InfFileName", "Xp64", 10233},      {"InfFileName", "Vista64", 102331},  {"VidPidHwName", "Vista32", 10239},
        {"VidPidHwName", "2K", 10245},       {"VidPidHwName", "Xp32", 10251},     {"VidPidHwName", "Xp64", 10257},
        {"VidPidHwName", "Vista64", 102572}, {"ServiceName", "Vista32", 102391},  {"ServiceName", "2K", 1024511},
        {"ServiceName", "Xp32", 1025111},    {"ServiceName", "Xp64", 1025711},    {"ServiceName", "Vista64", 1025811},
    };
    const auto keys = KeysById();
    for (const Family& family : families) {
        for (int slot = 0; slot < 6; ++slot) {
            const std::string expected = std::string(family.prefix) + family.os + "_" + std::to_string(slot);
            ASSERT_EQ(keys.count(family.firstId + slot), 1u) << expected;
            EXPECT_EQ(keys.at(family.firstId + slot), expected);
        }
    }
    const std::map<int32_t, std::string> single = {
        {102113, "CodecSetupName_Vista32"}, {102115, "CodecSetupName_2K"},     {102111, "CodecSetupName_XP32"},
        {102112, "CodecSetupName_XP64"},    {102114, "CodecSetupName_Vista64"}, {1006303, "DrvInstallType_Vista32"},
        {1006302, "DrvInstallType_XP2K"},   {1006300, "DrvInstallType_XP32"},  {1006301, "DrvInstallType_XP64"},
        {1006304, "DrvInstallType_Vista64"}, {10202, "driverPathVista32"},     {10208, "driver98Path"},
    };
    for (const auto& [id, key] : single) {
        EXPECT_EQ(keys.at(id), key);
    }
}

TEST(ParamKeyTable, NamedIdsMatchTheirRows)
{
    const auto keys = KeysById();
    EXPECT_EQ(keys.at(ParamId::Q_HardwareID), "Q_HardwareID");
    EXPECT_EQ(keys.at(ParamId::_3D_Enable), "3D_Enable");
    EXPECT_EQ(keys.at(ParamId::_98MeRestart), "98MeRestart");
    EXPECT_EQ(keys.at(ParamId::ShowDrvInstCompleteMsg), "ShowDrvInstCompleteMsg");
    EXPECT_EQ(keys.count(10023), 0u);
}

}  // namespace
