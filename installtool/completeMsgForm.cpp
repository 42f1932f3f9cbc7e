#include "completeMsgForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "CmdLineParam.h"
#include "HwSettingIO.h"
#include "Ostools.h"
#include "ParamId.h"

namespace {

const int kFormWidth = 360;
const int kFormHeight = 170;

QLabel* BoldCentredLabel(QWidget* parent, const char* name, int top)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setGeometry(10, top, kFormWidth - 20, 40);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(0, 120, 90, 28);
    return button;
}

}  // namespace

TinstallCompleteForm::TinstallCompleteForm(QWidget* owner, HwSettingIO* settings, CmdLineParam* cmdLine,
                                           int* needReboot, int mode)
    : QDialog(owner),
      suiForm1(new QGroupBox(this)),
      completeMsgStaticText(BoldCentredLabel(this, "completeMsgStaticText", 30)),
      restartPcText(BoldCentredLabel(this, "restartPcText", 75)),
      okButton(Button(this, "okButton", "OK")),
      cancelButton(Button(this, "cancelButton", "Cancel")),
      restart_(settings->GetInt(ParamId::ShowRestartPC, 0) != 0 && *needReboot != 0),
      settings_(settings),
      mode_(mode)
{
    if (cmdLine->IsAutoInstall() || cmdLine->IsAutoUninstall()) {
        restart_ = false;
    }
    setObjectName("installCompleteForm");
    setWindowTitle("Message");
    setFixedSize(kFormWidth, kFormHeight);
    suiForm1->setObjectName("suiForm1");
    suiForm1->setGeometry(0, 0, kFormWidth, kFormHeight);
    suiForm1->lower();
    connect(okButton, &QPushButton::clicked, this, &TinstallCompleteForm::okButtonClick);
    connect(cancelButton, &QPushButton::clicked, this, &TinstallCompleteForm::cancelButtonClick);
    FormCreate();
}

void TinstallCompleteForm::FormCreate()
{
    const QString productName = QString::fromLatin1(settings_->GetString(ParamId::OemProductName));
    setWindowTitle(productName);
    suiForm1->setTitle(productName);
    const int32_t message = mode_ == 1 ? ParamId::InstallCompleteMsg : ParamId::UnInstallCompleteMsg;
    completeMsgStaticText->setText(productName + " " + QString::fromLatin1(settings_->GetString(message)));

    const int centred = width() / 2 - okButton->width() / 2;
    if (!restart_) {
        okButton->setText(QString::fromLatin1(settings_->GetString(ParamId::OKButton)));
        okButton->move(centred, okButton->y());
        cancelButton->hide();
        return;
    }
    restartPcText->setText(QString::fromLatin1(settings_->GetString(ParamId::RestartPcMsg)));
    const QString restartCaption = QString::fromLatin1(settings_->GetString(ParamId::RestartButton));
    if (restartCaption == "OK") {
        okButton->setText(QString::fromLatin1(settings_->GetString(ParamId::OKButton)));
        cancelButton->setText(QString::fromLatin1(settings_->GetString(ParamId::CancelButton)));
        okButton->move(width() / 4 - okButton->width() / 2, okButton->y());
        cancelButton->move(width() * 3 / 4 - okButton->width() / 2, cancelButton->y());
    } else {
        okButton->setText(restartCaption);
        okButton->move(centred, okButton->y());
        cancelButton->hide();
    }
}

void TinstallCompleteForm::okButtonClick()
{
    if (restart_) {
        RebootComputer();
    }
    accept();
}

void TinstallCompleteForm::cancelButtonClick()
{
    reject();
}
