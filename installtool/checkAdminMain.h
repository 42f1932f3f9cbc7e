// The dialog of a start without administrator rights and without UAC: it runs the program again
// under an administrator account whose name and password the user types.
#pragma once

#include <string>

#include <QDialog>

#include <windows.h>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TcheckAdminForm : public QDialog {
    Q_OBJECT

public:
    explicit TcheckAdminForm(QWidget* owner = nullptr);

    QLabel* msgLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QGroupBox* GroupBox1;
    QLabel* userNameLabel;
    QLabel* passwordLabel;
    QLineEdit* userNameEdit;
    QLineEdit* passwordEdit;

    // An instance ran under the typed account, and how it ended.
    bool InstanceRan() const { return instanceRan_; }
    DWORD InstanceExitCode() const { return instanceExitCode_; }

public slots:
    void FormCreate();
    void okButtonClick();
    void cancelButtonClick();

private:
    std::string userName_;
    std::string password_;
    std::string domain_;
    bool instanceRan_ = false;
    DWORD instanceExitCode_ = 0;
};
