#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "CmdLineParam.h"
#include "HwSettingIO.h"
#include "ParamId.h"
#include "ToolMachine.h"
#include "completeMsgForm.h"

namespace {

struct CompleteCase {
    const char* label;
    const char* commandLine;
    const char* showRestartPc;
    int needReboot;
    const char* restartButton;
    int mode;
    // What the dialog shows.
    bool offersRestart;
    const char* message;
    const char* restartText;
    const char* okCaption;
    int okLeft;
    bool cancelShown;
};

void PrintTo(const CompleteCase& c, std::ostream* out) { *out << c.label; }

class CompleteFormTest : public ToolMachineTest, public ::testing::WithParamInterface<CompleteCase> {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("vista32").uac(false));
        settings.SetString(ParamId::OemProductName, "TV Stick");
        settings.SetString(ParamId::InstallCompleteMsg, "is installed.");
        settings.SetString(ParamId::UnInstallCompleteMsg, "is removed.");
        settings.SetString(ParamId::RestartPcMsg, "Restart the computer now?");
        settings.SetString(ParamId::OKButton, "Done");
        settings.SetString(ParamId::CancelButton, "Later");
    }
    HwSettingIO settings{925, 925};
    CmdLineParam cmdLine;
};

TEST_P(CompleteFormTest, ShowsTheMessageAndOffersTheRestartOnlyWhenDue)
{
    const CompleteCase& c = GetParam();
    CmdLineParam::Parse(c.commandLine);
    settings.SetString(ParamId::ShowRestartPC, c.showRestartPc);
    settings.SetString(ParamId::RestartButton, c.restartButton);
    int needReboot = c.needReboot;
    TinstallCompleteForm form(nullptr, &settings, &cmdLine, &needReboot, c.mode);

    EXPECT_EQ(form.OffersRestart(), c.offersRestart);
    EXPECT_EQ(form.windowTitle(), "TV Stick");
    EXPECT_EQ(form.completeMsgStaticText->text().toStdString(), c.message);
    EXPECT_EQ(form.restartPcText->text().toStdString(), c.restartText);
    EXPECT_EQ(form.okButton->text().toStdString(), c.okCaption);
    EXPECT_EQ(form.okButton->x(), c.okLeft);
    EXPECT_EQ(!form.cancelButton->isHidden(), c.cancelShown);
    if (c.cancelShown) {
        EXPECT_EQ(form.cancelButton->text(), "Later");
        EXPECT_EQ(form.cancelButton->x(), form.width() * 3 / 4 - form.okButton->width() / 2);
    }

    form.okButton->click();
    const auto shutdowns = machine().shutdown_requests();
    if (c.offersRestart) {
        ASSERT_EQ(shutdowns.size(), 1u);
        EXPECT_TRUE(shutdowns[0].flags & EWX_REBOOT);
    } else {
        EXPECT_TRUE(shutdowns.empty());
    }
}

// The form is 360 wide and its buttons 90: centred at 135, a quarter at 45.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteFormTest,
    ::testing::Values(
        CompleteCase{"restartOffered", "", "1", 1, "OK", 1, true, "TV Stick is installed.", "Restart the computer now?",
                     "Done", 45, true},
        CompleteCase{"automaticRun", "1 301", "1", 1, "OK", 1, false, "TV Stick is installed.", "", "Done", 135, false},
        CompleteCase{"automaticUninstall", "0", "1", 1, "OK", 2, false, "TV Stick is removed.", "", "Done", 135, false},
        CompleteCase{"notWanted", "", "0", 1, "OK", 1, false, "TV Stick is installed.", "", "Done", 135, false},
        CompleteCase{"notNeeded", "", "1", 0, "OK", 2, false, "TV Stick is removed.", "", "Done", 135, false},
        CompleteCase{"ownRestartButton", "", "1", 1, "Restart Now", 2, true, "TV Stick is removed.",
                     "Restart the computer now?", "Restart Now", 135, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CompleteFormTest, CancelClosesWithoutRestart)
{
    CmdLineParam::Parse("");
    settings.SetString(ParamId::ShowRestartPC, "1");
    settings.SetString(ParamId::RestartButton, "OK");
    int needReboot = 1;
    TinstallCompleteForm form(nullptr, &settings, &cmdLine, &needReboot, 1);
    ASSERT_TRUE(form.OffersRestart());
    form.show();
    form.cancelButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(machine().shutdown_requests().empty());
}

}  // namespace
