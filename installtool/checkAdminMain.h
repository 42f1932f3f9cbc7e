// The dialog of a start without administrator rights and without UAC: it runs the program again
// under an administrator account whose name and password the user types.
#pragma once

#include <string>

#include <QDialog>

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

public slots:
    void FormCreate();
    void okButtonClick();
    void cancelButtonClick();

private:
    std::string userName_;
    std::string password_;
    std::string domain_;
};
