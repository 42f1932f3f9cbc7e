#include "infFileInfoForm.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <vcl/Classes.h>

#include "FormControls.h"
#include "PerInfFile.h"

TinfFileInfo_Form::TinfFileInfo_Form(QWidget* owner, PerInfFile* inf) : QDialog(owner), inf_(inf)
{
    setObjectName("infFileInfo_Form");
    setWindowTitle("Inf File Information");
    setFixedSize(460, 264);

    infFileNameLabel = MakeControl<QLabel>(this, "infFileNameLabel", {}, 16, 16, 428, 32);
    infFileNameLabel->setWordWrap(true);
    QFont bold = infFileNameLabel->font();
    bold.setBold(true);
    infFileNameLabel->setFont(bold);
    hwStringLabel = MakeControl<QLabel>(this, "hwStringLabel", "Install Hardware String List", 16, 64, 300, 16);
    infVidPidComboBox = MakeControl<QComboBox>(this, "infVidPidComboBox", {}, 16, 84, 428, 22);
    infVidPidComboBox->setEditable(true);
    infVidPidComboBox->setInsertPolicy(QComboBox::NoInsert);
    copyToIniFileButton = MakeControl<QPushButton>(this, "copyToIniFileButton", "Copy To Ini File", 16, 216, 120, 25);
    okButton = MakeControl<QPushButton>(this, "okButton", "OK", 369, 216, 75, 25);

    connect(copyToIniFileButton, &QPushButton::clicked, this,
            [this] { copyToIniFileButtonClick(copyToIniFileButton); });
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClick(okButton); });
    FormCreate(this);
}

void TinfFileInfo_Form::FormCreate(QObject*)
{
    infFileNameLabel->setText(QString::fromStdString("Inf File : " + inf_->GetInfPath()));

    TStringList ids;
    inf_->FillIdList(&ids);
    for (int i = 0; i < ids.Count(); ++i) {
        infVidPidComboBox->addItem(QString::fromStdString(ids.Strings(i)));
    }

    // The first id that holds the INF's hardware string; else the first id.
    const QString hardwareString = QString::fromStdString(inf_->GetVidPidHwName());
    int selected = 0;
    if (!hardwareString.isEmpty()) {
        for (int i = 0; i < infVidPidComboBox->count(); ++i) {
            if (infVidPidComboBox->itemText(i).contains(hardwareString, Qt::CaseSensitive)) {
                selected = i;
                break;
            }
        }
    }
    infVidPidComboBox->setCurrentIndex(infVidPidComboBox->count() > 0 ? selected : -1);
}

void TinfFileInfo_Form::copyToIniFileButtonClick(QObject*)
{
    AnsiString text = infVidPidComboBox->currentText().toStdString();
    const size_t backslash = text.find('\\');
    if (backslash != AnsiString::npos) {
        text = text.substr(backslash + 1);
    }
    inf_->SetVidPidHwName(text);
    accept();
}

void TinfFileInfo_Form::okButtonClick(QObject*)
{
    accept();
}
