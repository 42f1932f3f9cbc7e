#include "passwordForm.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "FormControls.h"

namespace {

void MakeBold(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

}  // namespace

TpasswordForm::TpasswordForm(QWidget* owner, const AnsiString& preferredUser)
    : QDialog(owner), preferredUser_(preferredUser)
{
    setObjectName("passwordForm");
    setWindowTitle("Please Input Password");
    setFixedSize(361, 176);
    setFont(QFont("Tahoma", 8));

    userLabel = MakeControl<QLabel>(this, "userLabel", "User", 40, 30, 80, 16);
    MakeBold(userLabel);
    userComboBox = MakeControl<QComboBox>(this, "userComboBox", {}, 130, 26, 190, 22);
    userComboBox->setEditable(true);
    userComboBox->setInsertPolicy(QComboBox::NoInsert);
    passwordLabel = MakeControl<QLabel>(this, "passwordLabel", "Password", 40, 72, 80, 16);
    MakeBold(passwordLabel);
    passwordEdit = MakeControl<QLineEdit>(this, "passwordEdit", {}, 130, 68, 190, 22);
    okButton = MakeControl<QPushButton>(this, "okButton", "OK", 143, 124, 75, 25);
    okButton->setDefault(true);

    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClick(okButton); });
    FormCreate(this);
}

void TpasswordForm::FormCreate(QObject*)
{
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");  // '*'

    users_ = LoadLoginUsers();
    for (size_t i = 0; i < users_.size(); ++i) {
        userComboBox->addItem(QString::fromStdString(users_[i].name), static_cast<int>(i));
    }
    const int preferred = userComboBox->findText(QString::fromStdString(preferredUser_),
                                                 Qt::MatchFixedString | Qt::MatchCaseSensitive);
    userComboBox->setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void TpasswordForm::okButtonClick(QObject*)
{
    // The entry is the one whose name the box shows; a typed name that
    // matches none has no password.
    const int entry = userComboBox->findText(userComboBox->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    accepted_ = false;
    if (entry >= 0) {
        const LoginUser& user = users_[static_cast<size_t>(userComboBox->itemData(entry).toInt())];
        accepted_ = IsLoginPassword(user, passwordEdit->text().toStdString());
    }
    if (accepted_) {
        accept();
    } else {
        reject();
    }
}

AnsiString TpasswordForm::GetUserName() const
{
    return userComboBox->currentText().toStdString();
}

bool TpasswordForm::IsAccepted() const
{
    return accepted_;
}
