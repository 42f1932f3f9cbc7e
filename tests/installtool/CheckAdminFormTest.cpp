#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ToolMachine.h"
#include "checkAdminMain.h"

namespace {

using CheckAdminFormTest = ToolMachineTest;

TEST_F(CheckAdminFormTest, ShowsTheMessageAndMasksThePassword)
{
    Use(winsim::MachineBuilder("xp32").user("Bob", false));
    TcheckAdminForm form;
    EXPECT_EQ(form.windowTitle(), "Run as Administrator");
    EXPECT_EQ(form.msgLabel->text(),
              "You do not have sufficient security privileges to\ninstall hardware on this computer. Contact your\n"
              "site administrator or key in administrator's username\nand password and run as an administrator");
    EXPECT_EQ(form.GroupBox1->title(), "Run As Administrator");
    EXPECT_EQ(form.okButton->text(), "OK");
    EXPECT_EQ(form.cancelButton->text(), "Cancel");
    EXPECT_EQ(form.passwordEdit->echoMode(), QLineEdit::Password);
    for (const char* name : {"msgLabel", "okButton", "cancelButton", "GroupBox1", "userNameEdit", "passwordEdit"}) {
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    }
}

}  // namespace

namespace {

struct LogonCase {
    const char* label;
    const char* userName;
    const char* password;
    bool started;
    const char* box;  // the error box's text; "" for none
};

void PrintTo(const LogonCase& c, std::ostream* out) { *out << c.label; }

class AdminLogonTest : public ToolMachineTest, public ::testing::WithParamInterface<LogonCase> {};

TEST_P(AdminLogonTest, OkRunsTheToolAgainUnderTheTypedAccountAndWaitsForIt)
{
    const LogonCase& c = GetParam();
    Use(winsim::MachineBuilder("xp32").user("Bob", false).other_user("Admin", true).password("Admin", "s3cret"),
        {"1", "301", "/s"}, {.name = "", .exit_code = 0, .duration_ms = 4000});
    TcheckAdminForm form;
    form.show();
    form.userNameEdit->setText(c.userName);
    form.passwordEdit->setText(c.password);
    form.okButton->click();

    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.passwordEdit->text().isEmpty());
    const auto& runs = machine().programs().runs();
    if (c.started) {
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].image_path, kToolPath);
        EXPECT_EQ(runs[0].command_line, "\"C:\\Tools\\qInst_Tools.exe\" 1 301 /s ");
        EXPECT_EQ(runs[0].user, "Admin");
        EXPECT_TRUE(runs[0].exit_code);  // the dialog waited for its end
        EXPECT_GE(machine().clock().now_ms(), runs[0].start_ms + 4000);
    } else {
        EXPECT_TRUE(runs.empty());
    }
    const auto boxes = machine().message_boxes();
    if (*c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].call.text, c.box);
        EXPECT_EQ(boxes[0].call.caption, "Error");
        EXPECT_EQ(boxes[0].call.flags, UINT(MB_OK));
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logons, AdminLogonTest,
    ::testing::Values(
        LogonCase{"plainName", "Admin", "s3cret", true, ""},
        LogonCase{"domainPart", "WINSIM-PC\\Admin", "s3cret", true, ""},
        LogonCase{"otherDomain", "CORP\\Admin", "s3cret", false, "UserName or Password Error"},
        LogonCase{"wrongPassword", "Admin", "guess", false, "UserName or Password Error"},
        LogonCase{"unknownUser", "Nobody", "s3cret", false, "UserName or Password Error"},
        LogonCase{"emptyPassword", "Admin", "",
                  false, "Administrator with empty password can't install hardware on this computer"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
