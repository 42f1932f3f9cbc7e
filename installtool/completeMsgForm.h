// The dialog at the end of an install or uninstall job: the product's completion message and, in an
// interactive run after a job that needs it, the offer to restart Windows.
#pragma once

#include <QDialog>

class CmdLineParam;
class HwSettingIO;
class QGroupBox;
class QLabel;
class QPushButton;

class TinstallCompleteForm : public QDialog {
    Q_OBJECT

public:
    // mode: 1 install, 2 uninstall. The settings stay the caller's.
    TinstallCompleteForm(QWidget* owner, HwSettingIO* settings, CmdLineParam* cmdLine, int* needReboot, int mode);

    QGroupBox* suiForm1;
    QLabel* completeMsgStaticText;
    QLabel* restartPcText;
    QPushButton* okButton;
    QPushButton* cancelButton;

    bool OffersRestart() const { return restart_; }

public slots:
    void FormCreate();
    void okButtonClick();
    void cancelButtonClick();

private:
    bool restart_;
    HwSettingIO* settings_;
    int mode_;
};
