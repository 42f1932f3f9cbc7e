// The generator's lists that depend on the product: the EEPROM presets of
// four PCI products, the bridge chips, the production-test modes and the
// options of two Empia products.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "FormControls.h"
#include "OptionListFillers.h"
#include "ParamId.h"
#include "ProductTable.h"
#include "iniFileGenForm.h"

namespace {

bool HasEepromPresets(int product)
{
    return product == 4681 || product == 836 || product == 654 || product == 743;
}

bool IsEmpiaProduct(int product)
{
    return product == 235 || product == 842;
}

const OemProductEntry* EntryAt(const QComboBox* list, int index)
{
    return reinterpret_cast<const OemProductEntry*>(list->itemData(index).value<qulonglong>());
}

// The item whose code equals the value read as a number (0 when it is none), else the first.
void SelectCodeOrFirst(QComboBox* list, int64_t value)
{
    int index = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toLongLong() == value) {
            index = i;
            break;
        }
    }
    list->setCurrentIndex(list->count() > 0 ? index : -1);
}

}  // namespace

void TiniGenForm::BuildProductLists()
{
    const auto makeList = [this](const char* name, const char* label) {
        return MakeCaptionedControl<QComboBox>(ProductTabSheet, name, label, NextPlace(ProductTabSheet, 24), 22);
    };
    xn836EpromComboBox = makeList("xn836EpromComboBox", "XN836/Kex65x/XN743/XN468 Eprom");
    mainChip1ComboBox = makeList("mainChip1ComboBox", "Main Chips");
    testItemComboBox = makeList("testItemComboBox", "");
    connect(xn836EpromComboBox, &QComboBox::activated, this, [this] { xn836EpromComboBoxChange(xn836EpromComboBox); });

    const QPoint place = NextPlace(appSettingTabSheet, 104);
    wdh235GroupBox = new QGroupBox("Empia Option", appSettingTabSheet);
    wdh235GroupBox->setObjectName("wdh235GroupBox");
    wdh235GroupBox->setGeometry(place.x(), place.y(), 400, 100);
    const struct {
        QRadioButton* TiniGenForm::*button;
        const char* name;
        const char* caption;
    } choices[] = {{&TiniGenForm::micronasMtsRadioButton, "micronasMtsRadioButton", "Micronas"},
                   {&TiniGenForm::parasonicMtsRadioButton, "parasonicMtsRadioButton", "Parasonic"},
                   {&TiniGenForm::noneMtsRadioButton, "noneMtsRadioButton", "None"}};
    int top = 18;
    for (const auto& choice : choices) {
        auto* button = new QRadioButton(choice.caption, wdh235GroupBox);
        button->setObjectName(choice.name);
        button->setGeometry(10, top, 180, 18);
        this->*choice.button = button;
        top += 20;
    }
    empiaDeinterlaceWeaveCheckBox = new QCheckBox("Deinterlace Weave", wdh235GroupBox);
    empiaDeinterlaceWeaveCheckBox->setObjectName("empiaDeinterlaceWeaveCheckBox");
    empiaDeinterlaceWeaveCheckBox->setGeometry(200, 18, 190, 18);
    empiaMceCompatibleCheckBox = new QCheckBox("MCE Compatible", wdh235GroupBox);
    empiaMceCompatibleCheckBox->setObjectName("empiaMceCompatibleCheckBox");
    empiaMceCompatibleCheckBox->setGeometry(200, 38, 190, 18);
}

void TiniGenForm::StoreProductLists()
{
    if (xn836EpromComboBox->currentIndex() >= 0) {
        const OemProductEntry* entry = EntryAt(xn836EpromComboBox, xn836EpromComboBox->currentIndex());
        installView_->SetString(ParamId::Xn836TolvanEprom, IntToStr(entry->pciSubsystemId));
    }
    if (mainChip1ComboBox->currentIndex() >= 0) {
        installView_->SetString(ParamId::MainChip1, IntToStr(mainChip1ComboBox->currentData().toLongLong()));
    }
    SettingString modes("TestModes", 0);
    FillTestModeList(&modes);
    for (int i = 0; i < modes.GetCount(); ++i) {
        if (testItemComboBox->currentText() == modes.GetNameAt(i)) {
            installView_->SetString(ParamId::TestItemId, IntToStr(modes.GetKeyAt(i)));
            break;
        }
    }
}

void TiniGenForm::LoadProductLists()
{
    const int product = installView_->GetInt(ParamId::InstallDriver, 0);
    if (HasEepromPresets(product)) {
        xn836EpromComboBox->clear();
        SettingString presets("EepromPresets", 0);
        FillOemProductList(&presets);
        for (int i = 0; i < presets.GetCount(); ++i) {
            xn836EpromComboBox->addItem(presets.GetNameAt(i), QVariant::fromValue<qulonglong>(presets.GetDataAt(i)));
        }
        xn836EpromComboBox->setEnabled(true);
        const uint32_t wanted = static_cast<uint32_t>(installView_->GetInt(ParamId::Xn836TolvanEprom, 0));
        int index = 0;
        for (int i = 0; i < xn836EpromComboBox->count(); ++i) {
            if (EntryAt(xn836EpromComboBox, i)->pciSubsystemId == wanted) {
                index = i;
                break;
            }
        }
        xn836EpromComboBox->setCurrentIndex(index);
    } else {
        xn836EpromComboBox->setEnabled(false);
    }

    mainChip1ComboBox->clear();
    SettingString chips("BridgeChips", 0);
    FillBridgeChipList(product, &chips);
    for (int i = 0; i < chips.GetCount(); ++i) {
        mainChip1ComboBox->addItem(QString::number(chips.GetKeyAt(i)), chips.GetKeyAt(i));
    }
    SelectCodeOrFirst(mainChip1ComboBox, installView_->GetInt(ParamId::MainChip1, 0));

    testItemComboBox->clear();
    SettingString modes("TestModes", 0);
    FillTestModeList(&modes);
    for (int i = 0; i < modes.GetCount(); ++i) {
        testItemComboBox->addItem(modes.GetNameAt(i), modes.GetKeyAt(i));
    }
    SelectCodeOrFirst(testItemComboBox, installView_->GetInt(ParamId::TestItemId, 0));
}

void TiniGenForm::StoreEmpiaOption()
{
    const int hardwareId = GetHwSettingIO()->GetHardwareId();
    if (!IsEmpiaProduct(hardwareId)) {
        return;
    }
    const char* mts = micronasMtsRadioButton->isChecked() ? "0x88" : parasonicMtsRadioButton->isChecked() ? "0xB6" : "0";
    installView_->SetString(ParamId::ParamID_WDH235_MTS, mts);
    if (hardwareId == 842) {
        installView_->SetString(ParamId::ParamID_EmpiaDeinterlace, empiaDeinterlaceWeaveCheckBox->isChecked() ? "1" : "2");
        installView_->SetString(ParamId::ParamID_EmpiaMceCompable, empiaMceCompatibleCheckBox->isChecked() ? "1" : "0");
    }
}

void TiniGenForm::LoadEmpiaOption()
{
    const int product = installView_->GetInt(ParamId::InstallDriver, 0);
    wdh235GroupBox->setEnabled(IsEmpiaProduct(product));
    if (!IsEmpiaProduct(product)) {
        return;
    }
    const AnsiString mts = installView_->GetString(ParamId::ParamID_WDH235_MTS);
    (mts == "0x88" ? micronasMtsRadioButton : mts == "0xB6" ? parasonicMtsRadioButton : noneMtsRadioButton)
        ->setChecked(true);
    if (product == 842) {
        empiaDeinterlaceWeaveCheckBox->setChecked(installView_->GetString(ParamId::ParamID_EmpiaDeinterlace) == "1");
        empiaMceCompatibleCheckBox->setChecked(installView_->GetString(ParamId::ParamID_EmpiaMceCompable) == "1");
    }
}

void TiniGenForm::xn836EpromComboBoxChange(QObject*)
{
    const int index = xn836EpromComboBox->currentIndex();
    if (!HasEepromPresets(installView_->GetInt(ParamId::InstallDriver, 0)) || index < 0) {
        return;
    }
    const OemProductEntry* entry = EntryAt(xn836EpromComboBox, index);
    const QString text = xn836EpromComboBox->itemText(index);
    {
        const QSignalBlocker blocker(hwSettingTypeComboBox);
        hwSettingTypeComboBox->setEditText(text);
    }
    newSettingNameEdit->setText(text);
    oemProductNameEdit->setText(text);
    const int company = companyComboBox->findData(entry->oemCompany);
    if (company >= 0) {
        companyComboBox->setCurrentIndex(company);
    }
    hwSubSystemIdEdit->setText(QString::asprintf("0x%8X", entry->pciSubsystemId));
}

void TiniGenForm::BuildUntiedControls()
{
    const struct {
        QLineEdit* TiniGenForm::*edit;
        const char* name;
        const char* label;
    } signalEdits[] = {{&TiniGenForm::signalStrengthMinEdit, "signalStrengthMinEdit", "Signal Min"},
                       {&TiniGenForm::signalStrengthMaxEdit, "signalStrengthMaxEdit", "Signal Max"},
                       {&TiniGenForm::signalQualityMinEdit, "signalQualityMinEdit", "Quality Min"},
                       {&TiniGenForm::signalQualityMaxEdit, "signalQualityMaxEdit", "Quality Max"}};
    for (const auto& row : signalEdits) {
        const QPoint place = NextPlace(testProgramTabSheet, 24);
        auto* caption = new QLabel(row.label, testProgramTabSheet);
        caption->setGeometry(place.x(), place.y() + 3, 200, 16);
        auto* edit = new QLineEdit("0", testProgramTabSheet);
        edit->setObjectName(row.name);
        edit->setGeometry(place.x() + 205, place.y(), 200, 21);
        this->*row.edit = edit;
    }
    const struct {
        QComboBox* TiniGenForm::*list;
        const char* name;
    } lists[] = {{&TiniGenForm::mainChip2ComboBox, "mainChip2ComboBox"},
                 {&TiniGenForm::mainChip3ComboBox, "mainChip3ComboBox"},
                 {&TiniGenForm::mainChip4ComboBox, "mainChip4ComboBox"},
                 {&TiniGenForm::hwListComboBox, "hwListComboBox"}};
    for (const auto& row : lists) {
        const QPoint place = NextPlace(testProgramTabSheet, 24);
        auto* list = new QComboBox(testProgramTabSheet);
        list->setObjectName(row.name);
        list->setGeometry(place.x() + 205, place.y(), 200, 22);
        this->*row.list = list;
    }
    const QPoint memoPlace = NextPlace(testProgramTabSheet, 84);
    Memo1 = new QPlainTextEdit(testProgramTabSheet);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(memoPlace.x(), memoPlace.y(), 400, 80);
    Memo1->setPlainText("Check Item List\n1. VID PID (OEM Company)\n2. TUNER Module \n3. Firmware Version");

    const QPoint buttonPlace = NextPlace(apInstallTabSheet, 30);
    generalIniButton = new QPushButton("General Ini File", apInstallTabSheet);
    generalIniButton->setObjectName("generalIniButton");
    generalIniButton->setGeometry(buttonPlace.x(), buttonPlace.y(), 140, 26);
}
