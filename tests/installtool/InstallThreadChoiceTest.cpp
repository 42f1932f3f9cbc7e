// The thread a job runs, by install method and device id.
#include <gtest/gtest.h>

#include "InstallThreadChoice.h"

namespace {

using C = InstallThreadClass;

struct ChoiceCase {
    int method;
    int deviceId;
    InstallThreadClass install;
    InstallThreadClass uninstall;
};

class InstallThreadChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(InstallThreadChoiceTest, ByMethodAndDeviceId)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(ChooseInstallThread(c.method, c.deviceId, InstallModeInstall), c.install);
    EXPECT_EQ(ChooseInstallThread(c.method, c.deviceId, InstallModeUninstall), c.uninstall);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallThreadChoiceTest,
    ::testing::Values(ChoiceCase{3, 235, C::Wdh235_install, C::Wdh235_unInstall},
                      ChoiceCase{3, 842, C::Hz842_install, C::Hz842_unInstall},
                      ChoiceCase{3, 301, C::Hz468_install, C::Hz468_unInstall},
                      ChoiceCase{3, 302, C::QF468D_install, C::QF468D_unInstall},
                      ChoiceCase{3, 461, C::Qf461_install, C::Qf461_unInstall},
                      ChoiceCase{3, 481, C::Qf926_install, C::Qf926_unInstall},
                      ChoiceCase{3, 846, C::Qf926_install, C::Qf926_unInstall},
                      ChoiceCase{3, 926, C::Qf926_install, C::Qf926_unInstall},
                      ChoiceCase{3, 7451, C::Qf926_install, C::Qf926_unInstall},
                      ChoiceCase{3, 536, C::General_install, C::XN925_unInstall},
                      ChoiceCase{3, 814, C::CopyInf_install, C::XN925_unInstall},
                      ChoiceCase{3, 925, C::CopyInf_install, C::XN925_unInstall},
                      ChoiceCase{3, 914, C::CopyInf_install, C::XN925_unInstall},
                      ChoiceCase{3, 7591, C::CopyInf_install, C::Hz759_unInstall},
                      ChoiceCase{3, 743, C::CopyInf_install, C::CopyInf_unInstall},
                      ChoiceCase{1, 235, C::DPInstThread, C::DPInst_unInstall},
                      ChoiceCase{1, 925, C::DPInstThread, C::DPInst_unInstall},
                      ChoiceCase{2, 461, C::MsiInstall_Thread, C::MsiUninstall_Thread},
                      ChoiceCase{0, 925, C::None, C::None},
                      ChoiceCase{4, 925, C::None, C::None}),
    [](const auto& info) { return "Method" + std::to_string(info.param.method) + "_Device" + std::to_string(info.param.deviceId); });

}  // namespace
