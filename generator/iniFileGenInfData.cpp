// The "Inf Data" tab: per Windows version the driver folder, six INF slots
// with their hardware strings and services, the codec setup program and the
// install method.

#include <array>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <windows.h>

#include <vcl/Dialogs.h>
#include <vcl/SysUtils.h>

#include "Doruruved.h"
#include "FormControls.h"
#include "ParamId.h"
#include "iniFileGenForm.h"
#include "infFileInfoForm.h"

namespace {

using F = TiniGenForm;
namespace P = ParamId;
using Edits = std::array<QLineEdit* F::*, 6>;

// One row of the version table. It holds pointers to members of the form rather than widgets, so
// the table can be constant data and the same loops can build, store and load each Windows
// version. A control is reached as this->*version.member, which yields a usable widget only after
// BuildInfDataTab has assigned it.
struct VersionControls {
    // The key under which installView_ and the button handlers know the version. It must be unique
    // in the table, because the lookup stops at the first match.
    int osCode;
    const char* sheetName;
    QWidget* F::*sheet;
    const char* caption;
    Edits infName;
    // Index 2 points to members spelled "Buffon"; BuildInfDataTab repeats that spelling when it
    // composes the object names.
    std::array<QPushButton* F::*, 6> findInf;
    Edits hwString;
    std::array<QPushButton* F::*, 6> findVidPid;
    Edits serviceName;
    QLineEdit* F::*driverPath;
    const char* driverPathName;
    const char* driverPathLabel;
    QPushButton* F::*pathButton;
    const char* pathButtonName;
    QLineEdit* F::*codec;
    const char* codecName;
    const char* codecLabel;
    QPushButton* F::*codecButton;
    const char* codecButtonName;
    int32_t folderKey;  // the folder parameter the pickers write
    std::array<QRadioButton* F::*, 3> method;  // DPInst 1, MSI 2, Setup API 3
    // Read by LoadInfDataTab to find the stored method. Writing goes through SetInstallMethod with
    // osCode instead, so the two have to refer to the same setting.
    int32_t methodKey;
    // Start of the object names composed for the slot controls and radio buttons: "xp32" with slot
    // 0 gives "xp32InfName0Edit". The driver path and codec controls don't follow one pattern,
    // which is why their names are spelled out in the row.
    const char* prefix;
};

// Row positions matter. They set the order of the tabs and of the driver path rows, row 0 is the
// fallback of VersionOrFirst, and SlotVersionOrder and FolderFillOrder refer to rows by index. A
// new row needs its index in both of those lists, or its slots are neither stored nor loaded and
// its empty folder is not filled. Inserting a row in the middle shifts the meaning of the existing
// indexes.
const VersionControls Versions[] = {
    {20005, "xp32InfTabSheet", &F::xp32InfTabSheet, "XP32 Inf",
     {&F::xp32InfName0Edit, &F::xp32InfName1Edit, &F::xp32InfName2Edit, &F::xp32InfName3Edit, &F::xp32InfName4Edit, &F::xp32InfName5Edit},
     {&F::xp32FindInf0Button, &F::xp32FindInf1Button, &F::xp32FindInf2Buffon, &F::xp32FindInf3Button, &F::xp32FindInf4Button, &F::xp32FindInf5Button},
     {&F::xp32Inf0_hwStringEdit, &F::xp32Inf1_hwStringEdit, &F::xp32Inf2_hwStringEdit, &F::xp32Inf3_hwStringEdit, &F::xp32Inf4_hwStringEdit, &F::xp32Inf5_hwStringEdit},
     {&F::xp32FindVidPid0_Button, &F::xp32FindVidPid1_Button, &F::xp32FindVidPid2_Button, &F::xp32FindVidPid3_Button, &F::xp32FindVidPid4_Button, &F::xp32FindVidPid5_Button},
     {&F::xp32ServiceName0_Edit, &F::xp32ServiceName1_Edit, &F::xp32ServiceName2_Edit, &F::xp32ServiceName3_Edit, &F::xp32ServiceName4_Edit, &F::xp32ServiceName5_Edit},
     &F::driverPathXp32Edit, "driverPathXp32Edit", "XP32 Driver Path", &F::xp32PathButton, "xp32PathButton",
     &F::codecXp32ExeEdit, "codecXp32ExeEdit", "Codec XP32 Intall Path Exe", &F::mediaPlayerXp32Button, "mediaPlayerXp32Button", P::driverXPPath32,
     {&F::xp32InstUseDPInstRadioButton, &F::xp32InstUseMsiRadioButton, &F::xp32InstUseSetupApiRadioButton},
     P::DrvInstallType_XP32, "xp32"},
    {200052, "xp64InfTabSheet", &F::xp64InfTabSheet, "XP 64 Inf",
     {&F::xp64InfName0Edit, &F::xp64InfName1Edit, &F::xp64InfName2Edit, &F::xp64InfName3Edit, &F::xp64InfName4Edit, &F::xp64InfName5Edit},
     {&F::xp64FindInf0Button, &F::xp64FindInf1Button, &F::xp64FindInf2Buffon, &F::xp64FindInf3Button, &F::xp64FindInf4Button, &F::xp64FindInf5Button},
     {&F::xp64Inf0_hwStringEdit, &F::xp64Inf1_hwStringEdit, &F::xp64Inf2_hwStringEdit, &F::xp64Inf3_hwStringEdit, &F::xp64Inf4_hwStringEdit, &F::xp64Inf5_hwStringEdit},
     {&F::xp64FindVidPid0_Button, &F::xp64FindVidPid1_Button, &F::xp64FindVidPid2_Button, &F::xp64FindVidPid3_Button, &F::xp64FindVidPid4_Button, &F::xp64FindVidPid5_Button},
     {&F::xp64ServiceName0_Edit, &F::xp64ServiceName1_Edit, &F::xp64ServiceName2_Edit, &F::xp64ServiceName3_Edit, &F::xp64ServiceName4_Edit, &F::xp64ServiceName5_Edit},
     &F::driverPathXp64Edit, "driverPathXp64Edit", "XP64 Driver Path", &F::xp64PathButton, "xp64PathButton",
     &F::codecXp64ExeEdit, "codecXp64ExeEdit", "Codec XP64 Intall Path Exe", &F::mediaPlayerXp64Button, "mediaPlayerXp64Button", P::driverXPPath64,
     {&F::xp64InstUseDPInstRadioButton, &F::xp64InstUseMsiRadioButton, &F::xp64InstUseSetupApiRadioButton},
     P::DrvInstallType_XP64, "xp64"},
    {2000, "_2kInfTabSheet", &F::_2kInfTabSheet, "2K Inf",
     {&F::_2kInfName0Edit, &F::_2kInfName1Edit, &F::_2kInfName2Edit, &F::_2kInfName3Edit, &F::_2kInfName4Edit, &F::_2kInfName5Edit},
     {&F::_2kFindInf0Button, &F::_2kFindInf1Button, &F::_2kFindInf2Buffon, &F::_2kFindInf3Button, &F::_2kFindInf4Button, &F::_2kFindInf5Button},
     {&F::_2kInf0_hwStringEdit, &F::_2kInf1_hwStringEdit, &F::_2kInf2_hwStringEdit, &F::_2kInf3_hwStringEdit, &F::_2kInf4_hwStringEdit, &F::_2kInf5_hwStringEdit},
     {&F::_2kFindVidPid0_Button, &F::_2kFindVidPid1_Button, &F::_2kFindVidPid2_Button, &F::_2kFindVidPid3_Button, &F::_2kFindVidPid4_Button, &F::_2kFindVidPid5_Button},
     {&F::_2kServiceName0_Edit, &F::_2kServiceName1_Edit, &F::_2kServiceName2_Edit, &F::_2kServiceName3_Edit, &F::_2kServiceName4_Edit, &F::_2kServiceName5_Edit},
     &F::driverPath2kEdit, "driverPath2kEdit", "2000 Driver Path", &F::_2kPathButton, "_2kPathButton",
     &F::codec2kExeEdit, "codec2kExeEdit", "Codec Intall Path Exe", &F::mediaPlayer2kButton, "mediaPlayer2kButton", P::driver2000Path,
     {&F::_2kInstUseDPInstRadioButton, &F::_2kInstUseMsiRadioButton, &F::_2kInstUseSetupApiRadioButton},
     P::DrvInstallType_XP2K, "_2k"},
    {200632, "vistaInfTabSheet", &F::vistaInfTabSheet, "Vista32 Inf",
     {&F::vista32InfName0Edit, &F::vista32InfName1Edit, &F::vista32InfName2Edit, &F::vista32InfName3Edit, &F::vista32InfName4Edit, &F::vista32InfName5Edit},
     {&F::vista32FindInf0Button, &F::vista32FindInf1Button, &F::vista32FindInf2Buffon, &F::vista32FindInf3Button, &F::vista32FindInf4Button, &F::vista32FindInf5Button},
     {&F::vista32Inf0_hwStringEdit, &F::vista32Inf1_hwStringEdit, &F::vista32Inf2_hwStringEdit, &F::vista32Inf3_hwStringEdit, &F::vista32Inf4_hwStringEdit, &F::vista32Inf5_hwStringEdit},
     {&F::vista32FindVidPid0_Button, &F::vista32FindVidPid1_Button, &F::vista32FindVidPid2_Button, &F::vista32FindVidPid3_Button, &F::vista32FindVidPid4_Button, &F::vista32FindVidPid5_Button},
     {&F::vista32ServiceName0_Edit, &F::vista32ServiceName1_Edit, &F::vista32ServiceName2_Edit, &F::vista32ServiceName3_Edit, &F::vista32ServiceName4_Edit, &F::vista32ServiceName5_Edit},
     &F::driverPathVista32Edit, "driverPathVista32Edit", "Vista 32 Driver Path", &F::vista32PathButton, "vista32PathButton",
     &F::codecVista32ExeEdit, "codecVista32ExeEdit", "Codec Vista32 Intall Path Exe", &F::mediaPlayerVista32Button, "mediaPlayerVista32Button", P::driverPathVista32,
     {&F::vista32InstUseDPInstRadioButton, &F::vista32InstUseMsiRadioButton, &F::vista32InstUseSetupApiRadioButton},
     P::DrvInstallType_Vista32, "vista32"},
    {200664, "vista64TabSheet", &F::vista64TabSheet, "Vista64",
     {&F::vista64InfName0Edit, &F::vista64InfName1Edit, &F::vista64InfName2Edit, &F::vista64InfName3Edit, &F::vista64InfName4Edit, &F::vista64InfName5Edit},
     {&F::vista64FindInf0Button, &F::vista64FindInf1Button, &F::vista64FindInf2Buffon, &F::vista64FindInf3Button, &F::vista64FindInf4Button, &F::vista64FindInf5Button},
     {&F::vista64Inf0_hwStringEdit, &F::vista64Inf1_hwStringEdit, &F::vista64Inf2_hwStringEdit, &F::vista64Inf3_hwStringEdit, &F::vista64Inf4_hwStringEdit, &F::vista64Inf5_hwStringEdit},
     {&F::vista64FindVidPid0_Button, &F::vista64FindVidPid1_Button, &F::vista64FindVidPid2_Button, &F::vista64FindVidPid3_Button, &F::vista64FindVidPid4_Button, &F::vista64FindVidPid5_Button},
     {&F::vista64ServiceName0_Edit, &F::vista64ServiceName1_Edit, &F::vista64ServiceName2_Edit, &F::vista64ServiceName3_Edit, &F::vista64ServiceName4_Edit, &F::vista64ServiceName5_Edit},
     &F::driverPathVista64Edit, "driverPathVista64Edit", "Vista 64 Driver Path", &F::vista64PathButton, "vista64PathButton",
     &F::codecVista64ExeEdit, "codecVista64ExeEdit", "Codec Vista64 Intall Path Exe", &F::mediaPlayerVistaButton, "mediaPlayerVistaButton", P::driverPathVista64,
     {&F::vista64InstUseDPInstRadioButton, &F::vista64InstUseMsiRadioButton, &F::vista64InstUseSetupApiRadioButton},
     P::DrvInstallType_Vista64, "vista64"},
};

// The order in which the INF slots of the versions are stored and shown.
const int SlotVersionOrder[] = {4, 1, 2, 3, 0};
// The order in which a picked folder fills the empty driver folders.
const int FolderFillOrder[] = {0, 1, 3, 4, 2};

// Returns a pointer into the constant table, or null for an unknown code. Callers that must not
// fall back to another version use this instead of VersionOrFirst.
const VersionControls* FindVersionControls(int osCode)
{
    for (const VersionControls& version : Versions) {
        if (version.osCode == osCode) {
            return &version;
        }
    }
    return nullptr;
}

// The controls of the version, those of the first version for an unknown code.
const VersionControls& VersionOrFirst(int osCode)
{
    const VersionControls* version = FindVersionControls(osCode);
    return version != nullptr ? *version : Versions[0];
}

// Places a label with a 220 pixel wide edit to its right and returns the edit; the parent owns
// both. With left 10 and labelWidth 150 the edit spans 165 to 385, which leaves room for the "..."
// button the callers put at 390.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& label, int left, int top, int labelWidth)
{
    auto* caption = new QLabel(label, parent);
    caption->setGeometry(left, top + 3, labelWidth, 16);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left + labelWidth + 5, top, 220, 21);
    return edit;
}

}  // namespace

// Creates the controls of the tab in one pass over the version table and stores them in the form's
// members. It has to run before the store, load, getter and fill methods, since they dereference
// these members unchecked. The buttons carry their version code and slot in their lambdas, so one
// handler serves all versions.
void TiniGenForm::BuildInfDataTab()
{
    const QPoint at = NextPlace(infDataTabSheet, 490, 1260);
    GroupBox2 = MakeControl<QGroupBox>(infDataTabSheet, "GroupBox2", "Product", at.x(), at.y(), 1260, 480);
    InfPageControl = MakeControl<QTabWidget>(GroupBox2, "InfPageControl", {}, 430, 15, 820, 458);

    int pathTop = 25;
    for (const VersionControls& version : Versions) {
        const QString prefix = version.prefix;
        // A local copy, so the lambdas capture a plain int by value; they run long after this
        // iteration has ended.
        const int osCode = version.osCode;
        this->*version.driverPath =
            MakeEdit(GroupBox2, version.driverPathName, version.driverPathLabel, 10, pathTop, 150);
        this->*version.pathButton =
            MakeControl<QPushButton>(GroupBox2, version.pathButtonName, "...", 390, pathTop - 1, 30, 23);
        connect(this->*version.pathButton, &QPushButton::clicked, this, [this, osCode] { PickDriverFolder(osCode); });
        pathTop += 26;

        // Created without a parent because addTab places it in the tab widget, which then owns it
        // along with the controls made on it below.
        auto* sheet = new QWidget;
        sheet->setObjectName(version.sheetName);
        InfPageControl->addTab(sheet, version.caption);
        this->*version.sheet = sheet;
        for (int slot = 0; slot < 6; ++slot) {
            // A slot takes two rows, 26 pixels apart, in steps of 56. Slot 0 sits at 10 and 36,
            // slot 5 at 290 and 316, so the last edit ends at 337, just above the codec row at
            // 345.
            const int top = 10 + slot * 56;
            this->*version.infName[slot] = MakeEdit(sheet, QString("%1InfName%2Edit").arg(prefix).arg(slot),
                                                    QString("Inf File %1").arg(slot), 10, top, 150);
            // Slot 2 gets the suffix "Buffon" so that the object name equals the name of the
            // member that holds the button.
            const QString findInfName = QString("%1FindInf%2%3").arg(prefix).arg(slot).arg(slot == 2 ? "Buffon" : "Button");
            this->*version.findInf[slot] = MakeControl<QPushButton>(sheet, findInfName, "...", 390, top - 1, 30, 23);
            connect(this->*version.findInf[slot], &QPushButton::clicked, this, [this, osCode, slot] { FindInf(osCode, slot); });
            this->*version.serviceName[slot] = MakeEdit(sheet, QString("%1ServiceName%2_Edit").arg(prefix).arg(slot),
                                                        QString("Service Name %1").arg(slot), 430, top, 150);
            this->*version.hwString[slot] = MakeEdit(sheet, QString("%1Inf%2_hwStringEdit").arg(prefix).arg(slot),
                                                     QString("VidPid %1 Hardware Stirng").arg(slot), 10, top + 26, 150);
            this->*version.findVidPid[slot] =
                MakeControl<QPushButton>(sheet, QString("%1FindVidPid%2_Button").arg(prefix).arg(slot), "FindVidPid..",
                                         390, top + 25, 100, 24);
            connect(this->*version.findVidPid[slot], &QPushButton::clicked, this,
                    [this, osCode, slot] { FindVidPid(osCode, slot); });
        }
        // The wider label of 200 pixels moves the end of this edit to 435, hence the button at 440
        // instead of 390.
        this->*version.codec = MakeEdit(sheet, version.codecName, version.codecLabel, 10, 345, 200);
        this->*version.codecButton = MakeControl<QPushButton>(sheet, version.codecButtonName, "...", 440, 344, 30, 23);
        connect(this->*version.codecButton, &QPushButton::clicked, this, [this, osCode] { PickCodecProgram(osCode); });

        // Radio buttons exclude each other among those with the same parent. A group box per sheet
        // therefore keeps the choice of one version independent of the others.
        auto* methods = new QGroupBox("XP Install Type", sheet);
        methods->setGeometry(10, 372, 400, 45);
        const char* const names[] = {"InstUseDPInstRadioButton", "InstUseMsiRadioButton", "InstUseSetupApiRadioButton"};
        const char* const captions[] = {"DPInst", "MSI", "Setup API"};
        for (int i = 0; i < 3; ++i) {
            auto* button = MakeControl<QRadioButton>(methods, prefix + names[i], captions[i], 10 + i * 120, 18, 110, 20);
            this->*version.method[i] = button;
            // The clicked signal comes from user action and not from setChecked, so loading the
            // tab doesn't write the method back. The value handed over is the index plus one.
            connect(button, &QRadioButton::clicked, this, [this, osCode, method = i + 1] { SetInstallMethodOf(osCode, method); });
        }
    }
}

// Writes the contents of the edits to installView_, whatever they hold, so the tab should have
// been loaded before; otherwise blank edits replace the stored values. The driver folders must be
// written before the slots, because the slot loop reads them back to build its paths.
void TiniGenForm::StoreInfDataTab()
{
    for (const VersionControls& version : Versions) {
        installView_->SetCodecSetupName(version.osCode, (this->*version.codec)->text().toStdString());
    }
    for (const VersionControls& version : Versions) {
        installView_->SetDriverFolder(version.osCode, (this->*version.driverPath)->text().toStdString());
    }
    for (int index : SlotVersionOrder) {
        const VersionControls& version = Versions[index];
        // Plain concatenation: the edit holds a folder relative to the program folder, and the
        // separator between the two has to come from one of the parts.
        const AnsiString folder = GetProgramFolder() + installView_->GetDriverFolder(version.osCode);
        for (int slot = 0; slot < 6; ++slot) {
            // Slots with an empty file name are passed on as well, so clearing an edit also
            // reaches installView_.
            installView_->SetInfSlot(version.osCode, slot, folder, (this->*version.infName[slot])->text().toStdString(),
                                     (this->*version.hwString[slot])->text().toStdString(),
                                     (this->*version.serviceName[slot])->text().toStdString());
        }
    }
    for (const VersionControls& version : Versions) {
        for (int i = 0; i < 3; ++i) {
            // At most one button of a version is checked. If none is, SetInstallMethod isn't
            // called and the stored method is left as it was.
            if ((this->*version.method[i])->isChecked()) {
                installView_->SetInstallMethod(version.osCode, i + 1);
                break;
            }
        }
    }
}

// Fills the folders, slots and install methods from installView_. The codec edits are left out;
// LoadCodecPrograms fills them, and both have to run before StoreInfDataTab can write the whole
// tab back.
void TiniGenForm::LoadInfDataTab()
{
    for (const VersionControls& version : Versions) {
        (this->*version.driverPath)->setText(QString::fromStdString(installView_->GetDriverFolder(version.osCode)));
    }
    for (int index : SlotVersionOrder) {
        const VersionControls& version = Versions[index];
        for (int slot = 0; slot < 6; ++slot) {
            const PerInfFile* inf = installView_->GetInfFileBySlot(version.osCode, slot);
            if (inf == nullptr) {
                (this->*version.infName[slot])->clear();
                continue;
            }
            (this->*version.infName[slot])->setText(QString::fromStdString(ExtractFileName(inf->GetInfPath())));
            (this->*version.hwString[slot])->setText(QString::fromStdString(inf->GetVidPidHwName()));
            (this->*version.serviceName[slot])->setText(QString::fromStdString(inf->GetServiceName()));
        }
    }
    for (const VersionControls& version : Versions) {
        // The method is kept as text and compared with "1", "2" and "3". A stored "2" checks the
        // MSI button at index 1, while an empty or other text leaves all three unchecked, clearing
        // the choice shown before.
        const AnsiString method = installView_->GetString(version.methodKey);
        for (int i = 0; i < 3; ++i) {
            // Unchecking needs the group's exclusivity off for a moment.
            QRadioButton* button = this->*version.method[i];
            button->setAutoExclusive(false);
            button->setChecked(method == IntToStr(i + 1));
            button->setAutoExclusive(true);
        }
    }
}

// Counterpart of the codec loop in StoreInfDataTab, kept apart from LoadInfDataTab so the codec
// edits can be refreshed without touching the other controls.
void TiniGenForm::LoadCodecPrograms()
{
    for (const VersionControls& version : Versions) {
        (this->*version.codec)->setText(QString::fromStdString(installView_->GetCodecSetupName(version.osCode)));
    }
}

// An unknown code yields the edit of the first version, never null, so a caller can write into the
// XP32 sheet by mistake. The slot is not checked and must lie between 0 and 5.
QLineEdit* TiniGenForm::GetInfNameEdit(int osCode, int slot)
{
    return this->*VersionOrFirst(osCode).infName[slot];
}

QLineEdit* TiniGenForm::GetHwStringEdit(int osCode, int slot)
{
    return this->*VersionOrFirst(osCode).hwString[slot];
}

// Takes effect at the click, without waiting for StoreInfDataTab, which later passes on the same
// choice from the button state.
void TiniGenForm::SetInstallMethodOf(int osCode, int method)
{
    installView_->SetInstallMethod(osCode, method);
}

// Lets the user choose a hardware string from the slot's INF file, then shows it, offers it to the
// other versions and stores it. It works on the file object of the slot; where none exists, the
// click has no effect. FindInf is the handler that adds one.
void TiniGenForm::FindVidPid(int osCode, int slot)
{
    PerInfFile* inf = installView_->GetInfFileBySlot(osCode, slot);
    if (inf == nullptr) {
        return;
    }
    // The name in the edit may have been typed by hand since the object was last updated. It has
    // to be handed over before the validity check, which would otherwise judge the previous file.
    inf->SetFileNameInFolder(GetInfNameEdit(osCode, slot)->text().toStdString());
    if (!inf->IsValid()) {
        MessageBoxA(nullptr, inf->GetInfPath().c_str(), "Can't find Inf file",
                    MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
        return;
    }
    {
        TinfFileInfo_Form dialog(this, inf);
        // The result of exec is not examined. The dialog works on inf itself, and the hardware
        // string is read from there afterwards, however the dialog was closed. The enclosing block
        // destroys the dialog before that.
        dialog.exec();
    }
    QLineEdit* edit = GetHwStringEdit(osCode, slot);
    edit->setText(QString::fromStdString(inf->GetVidPidHwName()));
    // Must follow the setText above, because the text to spread is taken from the edit and not
    // passed as an argument.
    FillEmptyHwStrings(osCode, slot);
    installView_->SetInfVidPidHwName(osCode, slot, edit->text().toStdString());
}

// Copies the hardware string of one version to the same slot of the others, as long as theirs is
// empty. If slot 1 of 20005 was just set, an empty slot 1 of 2000 receives the text, while one
// already filled for 200664 stays as it is.
void TiniGenForm::FillEmptyHwStrings(int osCode, int slot)
{
    // Without this check an unknown code would read the XP32 text through the fallback of
    // GetHwStringEdit and spread it to the other versions.
    if (FindVersionControls(osCode) == nullptr) {
        return;
    }
    const QString text = GetHwStringEdit(osCode, slot)->text();
    for (const VersionControls& version : Versions) {
        QLineEdit* edit = this->*version.hwString[slot];
        if (version.osCode != osCode && edit->text().isEmpty()) {
            edit->setText(text);
            // Only the hardware string is stored here for the other version; the rest of its slot
            // waits for StoreInfDataTab.
            installView_->SetVidPidHwNameKey(version.osCode, slot, text.toStdString());
        }
    }
}

QLineEdit* TiniGenForm::GetDriverPathEdit(int osCode)
{
    return this->*VersionOrFirst(osCode).driverPath;
}

QLineEdit* TiniGenForm::GetCodecEdit(int osCode)
{
    return this->*VersionOrFirst(osCode).codec;
}

// Returns the chosen path, or an empty string when the user cancels, which callers must test for.
// The dialog object is shared by the pickers, so all three properties are set on each call;
// otherwise the last chosen file or extension would carry over.
AnsiString TiniGenForm::PickFile(const char* defaultExt, const char* fileName, const AnsiString& initialDir)
{
    OpenDialog1->DefaultExt = defaultExt;
    OpenDialog1->FileName = fileName;
    OpenDialog1->InitialDir = initialDir;
    return OpenDialog1->Execute() ? OpenDialog1->FileName : AnsiString();
}

namespace {

// The file's folder without the program folder in front and without its trailing "\". A folder
// outside the program folder is given relative to it.
AnsiString FolderBelowProgram(const AnsiString& path)
{
    const AnsiString programFolder = GetProgramFolder();
    const AnsiString folder = ExtractFilePath(path);
    if (folder.size() >= programFolder.size() && UpperCase(folder.substr(0, programFolder.size())) == UpperCase(programFolder)) {
        return ExcludeTrailingPathDelimiter(folder.substr(programFolder.size()));
    }
    return ExcludeTrailingPathDelimiter(ExtractRelativePath(programFolder, folder));
}

}  // namespace

// Handles the "..." button of an INF slot. The picked file replaces the name and driver folder of
// its own version; other versions take over the name and folder only where theirs are empty.
// Unlike PickDriverFolder, this stores the values at once.
void TiniGenForm::FindInf(int osCode, int slot)
{
    const AnsiString path = PickFile("inf", "*.inf", GetProgramFolder());
    if (path.empty()) {
        return;
    }
    const AnsiString name = ExtractFileName(path);
    GetInfNameEdit(osCode, slot)->setText(QString::fromStdString(name));
    const AnsiString folder = FolderBelowProgram(path);
    // An existing file object is kept and only given the new name; otherwise one is added from the
    // full path. Either way FindVidPid needs this object later.
    if (PerInfFile* inf = installView_->GetInfFileBySlot(osCode, slot)) {
        inf->SetFileNameInFolder(name);
    } else {
        installView_->AddInfFile(osCode, slot, path);
    }
    // Set before the empty folders are filled, and without testing for old text, since the user's
    // pick takes precedence for this version.
    SetOsDriverFolder(osCode, folder);
    FillEmptyDriverFolders(folder);
    FillEmptyInfNames(slot, name);
    // Here the folder is the absolute one with its trailing delimiter, not the shortened form
    // shown in the edit.
    installView_->SetInfFilePath(osCode, slot, ExtractFilePath(path), name);
}

// Keeps the edit and the stored folder parameter in step. An unknown code is ignored instead of
// falling back to the first version, whose folder would otherwise be overwritten.
void TiniGenForm::SetOsDriverFolder(int osCode, const AnsiString& folder)
{
    const VersionControls* version = FindVersionControls(osCode);
    if (version == nullptr) {
        return;
    }
    (this->*version->driverPath)->setText(QString::fromStdString(folder));
    installView_->SetString(version->folderKey, folder);
}

void TiniGenForm::FillEmptyDriverFolders(const AnsiString& folder)
{
    // The indexes visit XP32, XP64, Vista32, Vista64 and then 2000. A version whose edit already
    // shows a folder keeps it.
    for (int index : FolderFillOrder) {
        const VersionControls& version = Versions[index];
        if ((this->*version.driverPath)->text().isEmpty()) {
            SetOsDriverFolder(version.osCode, folder);
        }
    }
}

// Also visits the version the name came from; its edit was filled by FindInf beforehand, so it is
// passed over.
void TiniGenForm::FillEmptyInfNames(int slot, const AnsiString& name)
{
    for (const VersionControls& version : Versions) {
        FillInfNameIfEmpty(version.osCode, slot, name);
    }
}

// Stores just the file name for the slot and adds no file object, unlike FindInf does for the
// version the user picked.
void TiniGenForm::FillInfNameIfEmpty(int osCode, int slot, const AnsiString& name)
{
    QLineEdit* edit = GetInfNameEdit(osCode, slot);
    if (edit->text().isEmpty()) {
        edit->setText(QString::fromStdString(name));
        installView_->SetInfFileNameKey(osCode, slot, name);
    }
}

// The user picks an INF file, but only its folder is used, in upper case. Nothing but the edit
// changes here; the folder reaches installView_ when StoreInfDataTab runs. On cancel the edit
// keeps its text.
void TiniGenForm::PickDriverFolder(int osCode)
{
    const AnsiString path = PickFile("inf", "*.inf", GetProgramFolder());
    if (!path.empty()) {
        GetDriverPathEdit(osCode)->setText(QString::fromStdString(UpperCase(FolderBelowProgram(path))));
    }
}

void TiniGenForm::PickCodecProgram(int osCode)
{
    const AnsiString path = PickFile("exe", "*.exe", GetProgramFolder());
    if (!path.empty()) {
        // Unlike the driver folder, this keeps the file name: the edit receives the program's path
        // relative to the program folder, and StoreInfDataTab passes it on later.
        GetCodecEdit(osCode)->setText(QString::fromStdString(ExtractRelativePath(GetProgramFolder(), path)));
    }
}
