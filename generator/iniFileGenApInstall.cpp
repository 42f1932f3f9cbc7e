// The "Ap Install" tab: seven rows of programs to install and uninstall with their parameters and
// titles, and the pickers of the programs.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vcl/SysUtils.h>

#include "ApInstallRows.h"
#include "Doruruved.h"
#include "FormControls.h"
#include "iniFileGenForm.h"

namespace {

constexpr int RowPitch = 56;
constexpr int EditWidth = 190;

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& label, int left, int top)
{
    auto* caption = new QLabel(label, parent);
    caption->setGeometry(left, top, EditWidth, 16);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left, top + 18, EditWidth, 21);
    return edit;
}

}  // namespace

void TiniGenForm::BuildApInstallTab()
{
    const QPoint at = NextPlace(apInstallTabSheet, 20 + 7 * RowPitch + 16, 1250);
    apInstallGroupBox = MakeControl<QGroupBox>(apInstallTabSheet, "apInstallGroupBox", "AP Install Group", at.x(), at.y(),
                                               1250, 20 + 7 * RowPitch + 10);
    for (int n = 0; n < 7; ++n) {
        const ApRow& row = ApRows[n];
        const int top = 20 + n * RowPitch;
        const QString ap = QString("AP%1").arg(n);
        auto* name = new QLabel(ap, apInstallGroupBox);
        name->setGeometry(10, top + 20, 40, 16);
        this->*row.install = MakeEdit(apInstallGroupBox, ap.toLower() + "InstallEdit", "Install", 55, top);
        apInstallButtons[n] = MakeControl<QPushButton>(apInstallGroupBox, ap.toLower() + "InstButton", "Inst", 250, top + 16, 60, 25);
        this->*row.installParam = MakeEdit(apInstallGroupBox, ap.toLower() + "InstallParamEdit", "Parameter", 315, top);
        this->*row.unInstall = MakeEdit(apInstallGroupBox, ap.toLower() + "UnInstallEdit", "UnInstall", 515, top);
        apUnInstallButtons[n] = MakeControl<QPushButton>(apInstallGroupBox, ap.toLower() + "UnInstButton", "UnInst", 710, top + 16, 60, 25);
        this->*row.unInstallParam =
            MakeEdit(apInstallGroupBox, ap.toLower() + "UnInstallParamEdit", "Parameter", 775, top);
        this->*row.title = MakeEdit(apInstallGroupBox, ap.toLower() + "InstallTitleEdit", "Title", 975, top);
        connect(apInstallButtons[n], &QPushButton::clicked, this, [this, n] { apButtonClick(apInstallButtons[n]); });
        connect(apUnInstallButtons[n], &QPushButton::clicked, this,
                [this, n] { apUnButtonClick(apUnInstallButtons[n]); });
    }
}

namespace {

// The folder that holds the file, a "\" and the file's name: Player\setup.exe.
AnsiString FolderAndName(const AnsiString& path)
{
    const AnsiString folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
    return ExtractFileName(folder) + "\\" + ExtractFileName(path);
}

}  // namespace

void TiniGenForm::apButtonClick(QObject* sender)
{
    PickApProgram(sender, false);
}

void TiniGenForm::apUnButtonClick(QObject* sender)
{
    PickApProgram(sender, true);
}

void TiniGenForm::PickApProgram(QObject* sender, bool uninstall)
{
    const std::array<QPushButton*, 7>& buttons = uninstall ? apUnInstallButtons : apInstallButtons;
    for (int n = 0; n < 7; ++n) {
        if (sender != buttons[n]) {
            continue;
        }
        // The programs lie beside the program's folder.
        const AnsiString parent = ExtractFilePath(ExcludeTrailingPathDelimiter(GetProgramFolder()));
        const AnsiString path = PickFile("exe", "*.exe", parent);
        if (!path.empty()) {
            QLineEdit* edit = this->*(uninstall ? ApRows[n].unInstall : ApRows[n].install);
            edit->setText(QString::fromStdString(FolderAndName(path)));
        }
    }
}
