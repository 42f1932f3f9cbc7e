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
