#pragma once
// The login the generator asks for before it writes settings files or hands
// a setting back: a user picked from the configured users and a password.

#include <vector>

#include <QDialog>

#include <vcl/SysUtils.h>

#include "LoginUsers.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TpasswordForm : public QDialog {
    Q_OBJECT

public:
    TpasswordForm(QWidget* owner, const AnsiString& preferredUser);

    // The text of the user box, typed or chosen.
    AnsiString GetUserName() const;
    bool IsAccepted() const;

    void FormCreate(QObject* sender);
    void okButtonClick(QObject* sender);

    QLabel* userLabel;
    QComboBox* userComboBox;
    QLabel* passwordLabel;
    QLineEdit* passwordEdit;
    QPushButton* okButton;

private:
    AnsiString preferredUser_;
    bool accepted_ = false;
    std::vector<LoginUser> users_;
};
