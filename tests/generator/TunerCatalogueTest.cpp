#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <winsim/builder.h>

#include "GTuner_Db.h"

namespace {

std::vector<int> Keys(const SettingString& list)
{
    std::vector<int> keys;
    for (int i = 0; i < list.GetCount(); ++i) {
        keys.push_back(list.GetKeyAt(i));
    }
    return keys;
}

std::vector<std::string> Names(const SettingString& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i) {
        names.push_back(list.GetNameAt(i));
    }
    return names;
}

// The "Warn" box of a kind without a fitting model goes to the machine's user.
class TunerCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { machine = winsim::MachineBuilder("xp32").make_current(); }

    std::shared_ptr<winsim::Machine> machine;
    GTuner_Db catalogue;
};

TEST_F(TunerCatalogueTest, FillsTheTunerListWithEveryModelInAscendingId)
{
    SettingString list("TunerModal", 3028);
    catalogue.FillTunerList(&list);
    ASSERT_EQ(list.GetCount(), 42);
    EXPECT_EQ(list.GetKeyAt(0), 48);
    EXPECT_STREQ(list.GetNameAt(0), "BTF_ZK48X");
    EXPECT_EQ(list.GetKeyAt(41), 211672);
    EXPECT_STREQ(list.GetNameAt(41), "FM1216ME/I H-5(MK5)");
    std::vector<int> keys = Keys(list);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(list.GetEnabledAt(10), 1);
    EXPECT_EQ(list.GetDataAt(10), 0);

    // A list that holds items gets the models after them.
    SettingString filled("TunerModal", 3028);
    filled.Add(7, "own", 0, 1);
    catalogue.FillTunerList(&filled);
    ASSERT_EQ(filled.GetCount(), 43);
    EXPECT_EQ(filled.GetKeyAt(0), 7);
    EXPECT_EQ(filled.GetKeyAt(1), 48);
}

TEST_F(TunerCatalogueTest, ListsBrandsAndStandardsOnce)
{
    EXPECT_EQ(Names(*catalogue.GetBrandList()),
              (std::vector<std::string>{"SONY", "PHILIPS", "XCEIVE", "MicroTune", "SAMSUNG", "MaxLinear", "TEMIC",
                                        "LG", "TCL"}));
    EXPECT_EQ(Keys(*catalogue.GetBrandList()), (std::vector<int>{6, 0, 8, 9, 2, 10, 1, 3, 7}));

    const SettingString& standards = *catalogue.GetStandardList();
    EXPECT_EQ(Names(standards),
              (std::vector<std::string>{"DVBT", "NTSC_M", "NTSC_M_J", "NTSC_N_358_50Hz", "PAL_BG", "PAL_BH", "PAL_DK",
                                        "PAL_I", "PAL_M_358_60Hz", "PAL_N_443_50Hz", "PAL_N_COMBO_358_50Hz",
                                        "SECAM_BG", "SECAM_BH", "SECAM_DK", "SECAM_L", "SECAM_L'"}));
    EXPECT_EQ(standards.GetKeyAt(0), static_cast<int>(DVBT));
    EXPECT_EQ(standards.GetKeyAt(15), static_cast<int>(SECAM_L_PRIME));
    EXPECT_EQ(standards.GetDefaultKey(), static_cast<int>(NTSC_M));
}

TEST_F(TunerCatalogueTest, GivesAModelsStandardsInRecordOrder)
{
    EXPECT_EQ(Names(*catalogue.GetStandardsOf(12560)), (std::vector<std::string>{"PAL_DK", "SECAM_DK", "PAL_I"}));
    EXPECT_EQ(catalogue.GetStandardsOf(5003)->GetCount(), 16);
    EXPECT_EQ(catalogue.GetStandardsOf(12345), nullptr);
    EXPECT_EQ(catalogue.FindTuner(12345), nullptr);
    EXPECT_EQ(catalogue.FindTuner(21168)->GetId(), 21168);
}

struct QueryCase {
    const char* name;
    bool byBrand;
    uint32_t brandOrKind;
    TvStandardCode standard;
    std::vector<int> models;
};

class TunerQueryTest : public TunerCatalogueTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(TunerQueryTest, ListsTheModelsThatReceiveTheStandard)
{
    const QueryCase& c = GetParam();
    const SettingString* list =
        c.byBrand ? catalogue.GetTunersOfBrand(static_cast<TunerBrandCode>(c.brandOrKind), c.standard)
                  : catalogue.GetTunersOfKind(c.brandOrKind, c.standard);
    EXPECT_EQ(Keys(*list), c.models);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, TunerQueryTest,
    ::testing::Values(QueryCase{"EveryBrandDvbt", true, static_cast<uint32_t>(-1), DVBT,
                                {2028, 2060, 2266, 3028, 5000, 5003, 18211}},
                      QueryCase{"LgPalI", true, 3, PAL_I, {6265}},
                      QueryCase{"TclSecamDk", true, 7, SECAM_DK, {6269}},
                      QueryCase{"BrandWithoutModels", true, 4, NTSC_M, {}},
                      QueryCase{"PlainPllNtsc", false, TunerKindPll, NTSC_M, {1236, 6270, 12367}},
                      QueryCase{"IfDemodPalDk", false, TunerKindPllIfDemod, PAL_DK, {21167, 211672}},
                      QueryCase{"AtscNobody", true, static_cast<uint32_t>(-1), ATSC, {}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST_F(TunerCatalogueTest, QueriesRefillTheirOwnLists)
{
    SettingString* first = catalogue.GetTunersOfBrand(3, PAL_I);
    SettingString* second = catalogue.GetTunersOfBrand(-1, DVBT);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetCount(), 7);
    EXPECT_NE(catalogue.GetTunersOfKind(TunerKindPll, NTSC_M), second);
    EXPECT_EQ(second->GetCount(), 7) << "a kind query leaves the brand query alone";
}

struct DefaultCase {
    const char* name;
    TunerKind kind;
    TvStandardCode standard;
    int model;
    bool warns;
};

class DefaultTunerTest : public TunerCatalogueTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultTunerTest, PicksTheFirstPreferredModelOrWarns)
{
    const DefaultCase& c = GetParam();
    if (c.warns) {
        machine->script().answer(IDOK, "Warn");
    }
    EXPECT_EQ(catalogue.GetDefaultTuner(c.kind, c.standard), c.model);

    const auto boxes = machine->message_boxes();
    ASSERT_EQ(boxes.size(), c.warns ? 1u : 0u);
    if (c.warns) {
        EXPECT_EQ(boxes[0].call.caption, "Warn");
        EXPECT_EQ(boxes[0].call.text, "** Country tuner system not match hardware tuner system **");
        EXPECT_EQ(boxes[0].call.flags, 0x51030u);
    }
    EXPECT_TRUE(machine->script().failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DefaultTunerTest,
    ::testing::Values(DefaultCase{"PllPalDk", TunerKindPll, PAL_DK, 1256, false},
                      // FI1236, TCL2002N_5 and BTF_PK46XZ receive NTSC_M; only FI1236 is preferred.
                      DefaultCase{"PllNtsc", TunerKindPll, NTSC_M, 1236, false},
                      DefaultCase{"PllSecamLWarns", TunerKindPll, SECAM_L, -1, true},
                      DefaultCase{"SamsungHasNoPreference", TunerKindSamsung, PAL_BG, -1, false},
                      DefaultCase{"AuxPalBg", TunerKindPllIfDemodAux, PAL_BG, 21166, false},
                      DefaultCase{"AuxNtsc", TunerKindPllIfDemodAux, NTSC_M, 12363, false},
                      DefaultCase{"IfDemodNtsc", TunerKindPllIfDemod, NTSC_M, 12365, false},
                      DefaultCase{"XceiveDvbt", TunerKindXceive, DVBT, 2028, false},
                      DefaultCase{"MaxLinearAtscWarns", TunerKindMaxLinear, ATSC, -1, true}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return info.param.name; });

struct PickCase {
    const char* name;
    int device;
    TvStandardCode standard;
    TunerBrandCode brandIn;
    bool picks;
    int model;
    TunerBrandCode brandOut;
};

class PickTunerTest : public TunerCatalogueTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickTunerTest, ChoosesTheProductsCandidateElseTheFirstFittingModel)
{
    const PickCase& c = GetParam();
    TunerBrandCode brand = c.brandIn;
    int32_t model = -7;
    EXPECT_EQ(catalogue.PickTunerForDevice(c.device, c.standard, &brand, &model), c.picks);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(brand, c.brandOut);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PickTunerTest,
    ::testing::Values(PickCase{"MaxLinearProduct", 459, NTSC_M, 10, true, 5003, 10},
                      PickCase{"NoCandidateOfTheBrandTakesTheFirst", 459, NTSC_M, 8, true, 2028, 8},
                      PickCase{"EveryBrandFollowsTheModel", 459, NTSC_M, -1, true, 5003, 10},
                      PickCase{"XceiveProducts", 842, DVBT, -1, true, 2028, 8},
                      PickCase{"MicroTuneProduct", 926, DVBT, -1, true, 2266, 9},
                      PickCase{"Tda18211Product", 420, PAL_BG, -1, true, 18211, 0},
                      PickCase{"Kind0x10Product", 759, PAL_BG, -1, true, 21166, 0},
                      PickCase{"Kind0x10Or0x10000Product", 235, NTSC_M, -1, true, 12363, 0},
                      PickCase{"OtherProductsTakeAPlainPll", 925, PAL_I, -1, true, 1246, 0},
                      PickCase{"NothingReceivesTheStandard", 925, ATSC, -1, false, -7, -1},
                      PickCase{"BrandWithoutModels", 925, NTSC_M, 4, false, -7, 4}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return info.param.name; });

}  // namespace
