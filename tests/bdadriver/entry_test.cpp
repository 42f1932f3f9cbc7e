// The service key's "bandwidth" value and what the driver makes of it.
#include "driver_fixture.h"

namespace bdatest {
namespace {

struct BandwidthCase {
    const char* name;
    std::optional<ksim::RegistryValue> value;
    int expectedMHz;
};

void PrintTo(const BandwidthCase& c, std::ostream* out)
{
    *out << c.name;
}

class BandwidthSetting : public DriverTest, public ::testing::WithParamInterface<BandwidthCase> {};

TEST_P(BandwidthSetting, OnlyADwordFromFiveToEightIsTaken)
{
    ksim::ServiceValues values;
    if (GetParam().value) {
        values["bandwidth"] = *GetParam().value;
    }
    driver_ = &kernel_.LoadDriver(NTRBDA2_MODULE, "ntrbda2", values);
    EXPECT_EQ(driver_->EntryStatus(), STATUS_SUCCESS);
    EXPECT_EQ(LogLines("ntrbda2: default bandwidth"),
              std::vector<std::string>{"ntrbda2: default bandwidth " + std::to_string(GetParam().expectedMHz) +
                                       " MHz\n"});
}

INSTANTIATE_TEST_SUITE_P(
    Values, BandwidthSetting,
    ::testing::Values(BandwidthCase{"Absent", std::nullopt, 8},
                      BandwidthCase{"Five", ksim::RegistryValue::Dword(5), 5},
                      BandwidthCase{"Seven", ksim::RegistryValue::Dword(7), 7},
                      BandwidthCase{"Eight", ksim::RegistryValue::Dword(8), 8},
                      BandwidthCase{"Four", ksim::RegistryValue::Dword(4), 8},
                      BandwidthCase{"Nine", ksim::RegistryValue::Dword(9), 8},
                      BandwidthCase{"Huge", ksim::RegistryValue::Dword(0xFFFFFFF9), 8},
                      BandwidthCase{"String", ksim::RegistryValue::String(u"7"), 8},
                      BandwidthCase{"BinaryWord", ksim::RegistryValue::Binary({7, 0, 0, 0}), 8},
                      BandwidthCase{"LongBinary", ksim::RegistryValue::Binary({6, 0, 0, 0, 0, 0, 0, 0, 0}), 8}),
    [](const ::testing::TestParamInfo<BandwidthCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bdatest
