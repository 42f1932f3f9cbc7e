#include "checkAdminMain.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <windows.h>

#include <vcl.h>

#include "Execute.h"

namespace {

// The program's path in double quotes, then each parameter followed by one blank, so that the new
// instance gets the same parameters 1 to n. A parameter with a blank keeps it inside quotes.
std::string SameProgramCommandLine()
{
    std::string line = "\"" + ParamStr(0) + "\" ";
    for (int i = 1; i <= ParamCount(); ++i) {
        const AnsiString parameter = ParamStr(i);
        const bool quote = parameter.empty() || parameter.find(' ') != AnsiString::npos;
        line += (quote ? "\"" + parameter + "\"" : parameter) + " ";
    }
    return line;
}

template <class Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

}  // namespace

TcheckAdminForm::TcheckAdminForm(QWidget* owner)
    : QDialog(owner),
      msgLabel(Named(new QLabel(this), "msgLabel")),
      okButton(Named(new QPushButton("OK", this), "okButton")),
      cancelButton(Named(new QPushButton("Cancel", this), "cancelButton")),
      GroupBox1(Named(new QGroupBox("Run As Administrator", this), "GroupBox1")),
      userNameLabel(new QLabel("User Name : ", GroupBox1)),
      passwordLabel(new QLabel("Password :  ", GroupBox1)),
      userNameEdit(Named(new QLineEdit(GroupBox1), "userNameEdit")),
      passwordEdit(Named(new QLineEdit(GroupBox1), "passwordEdit"))
{
    setObjectName("checkAdminForm");
    setWindowTitle("Run as Administrator");
    msgLabel->setText(
        "You do not have sufficient security privileges to\ninstall hardware on this computer. Contact your\n"
        "site administrator or key in administrator's username\nand password and run as an administrator");

    auto* fields = new QGridLayout(GroupBox1);
    fields->addWidget(userNameLabel, 0, 0);
    fields->addWidget(userNameEdit, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(passwordEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msgLabel);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &TcheckAdminForm::okButtonClick);
    connect(cancelButton, &QPushButton::clicked, this, &TcheckAdminForm::cancelButtonClick);
    okButton->setDefault(true);
    FormCreate();
}

void TcheckAdminForm::FormCreate()
{
    passwordEdit->setEchoMode(QLineEdit::Password);
}

void TcheckAdminForm::okButtonClick()
{
    userName_ = userNameEdit->text().toStdString();
    password_ = passwordEdit->text().toStdString();
    domain_.clear();
    const size_t backslash = userName_.find('\\');
    if (backslash != std::string::npos) {
        domain_ = userName_.substr(0, backslash);
        userName_ = userName_.substr(backslash + 1);
    }

    hide();
    const bool ran =
        RunAsUserAndWait(ParamStr(0), SameProgramCommandLine(), domain_, userName_, password_, &instanceExitCode_);
    instanceRan_ = ran;
    const bool emptyPassword = password_.empty();
    // The password is needed only for the logon.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    passwordEdit->clear();
    if (!ran) {
        const char* text = emptyPassword ? "Administrator with empty password can't install hardware on this computer"
                                         : "UserName or Password Error";
        MessageBoxA(nullptr, text, "Error", MB_OK);
    }
    close();
}

void TcheckAdminForm::cancelButtonClick()
{
    close();
}
