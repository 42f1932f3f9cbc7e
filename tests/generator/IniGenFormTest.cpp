#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/IniFiles.h>
#include <winsim/builder.h>

#include "HwSettingIO.h"
#include "ParamId.h"
#include "ProductTable.h"
#include "ApDrvInstall_HwSetting.h"
#include "iniFileGenForm.h"
#include "infFileInfoForm.h"
#include "passwordForm.h"
#include "IniGenFormFixture.h"

namespace {

TEST_F(IniGenFormTest, OpensOnTheCallersProductWithItsTabsAndProducts)
{
    auto form = Open();
    const char* const tabs[] = {"qInstallTools Option", "InstallShield ShortCut", "App Setting Ini", "Product",
                                "AV Decoder",           "Test Program",           "Inf Data",        "Ap Install"};
    ASSERT_EQ(form->installPageControl->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(form->installPageControl->tabText(i), tabs[i]);
    }
    EXPECT_EQ(form->findChild<QLineEdit*>("mainFormCaptionEdit"), form->mainFormCaptionEdit);
    EXPECT_EQ(form->findChild<QCheckBox*>("scanChOkCheckBox"), form->scanChOkCheckBox);
    EXPECT_EQ(form->findChild<QRadioButton*>("clkNoRefClockRadioButton"), form->clkNoRefClockRadioButton);
    EXPECT_TRUE(form->windowTitle().startsWith("Tuner Stick (Caller) Ini Form  ("));
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "Caller");
    EXPECT_EQ(form->newSettingNameEdit->text(), "Caller");
    EXPECT_EQ(form->InstallDriverIDText->text(), "qInstallTools   ID: 925");
    EXPECT_EQ(form->companyComboBox->count(), 13);
    EXPECT_GT(form->m_tunerModuleComboBox->count(), 0);
    EXPECT_EQ(form->Memo1->toPlainText(), "Check Item List\n1. VID PID (OEM Company)\n2. TUNER Module \n3. Firmware Version");
    EXPECT_EQ(form->signalQualityMaxEdit->text(), "0");

    QRadioButton* own = ProductButton(*form, 925);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isChecked());
    EXPECT_EQ(own->text(), "XN925 (925)");
    EXPECT_FALSE(ProductButton(*form, 111)->isChecked());

    // Ascending product numbers, fifteen to a column on the scrolled panel: the 16th heads the second column.
    const QList<QRadioButton*> buttons = form->productScrollArea->widget()->findChildren<QRadioButton*>(
        QRegularExpression("^productRadioButton"), Qt::FindDirectChildrenOnly);
    ASSERT_GE(buttons.size(), 16);
    EXPECT_EQ(buttons[0]->geometry().topLeft(), QPoint(15, 10));
    EXPECT_EQ(buttons[15]->geometry().topLeft(), QPoint(135, 10));
    EXPECT_EQ(buttons[16]->geometry().left(), 135);
    EXPECT_GT(buttons[16]->geometry().top(), 10);
}

TEST_F(IniGenFormTest, GeneratesBothFilesFromTheEditedControlsAfterTheLogin)
{
    setting->SetString(ParamId::WdmDllName, "Error");
    auto form = Open();
    form->mainFormCaptionEdit->setText("My Installer");
    form->ProductNameEdit->setText("Stick Setup");
    form->scanChOkCheckBox->setChecked(false);
    form->ir3RadioButton->setChecked(true);
    form->irNecRadioButton->setChecked(true);
    form->newSettingNameEdit->setText("Retail");

    ScriptLogin("Kaz", "gm3x9pe2");
    QTest::mouseClick(form->genIniFileButton, Qt::LeftButton);

    for (const char* path : {ProductIni, SetupIni}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Sections(path), (std::vector<std::string>{"__info", "Retail"}));
        EXPECT_EQ(Read(path, "Retail", "MainFormCaption"), "My Installer");
        EXPECT_EQ(Read(path, "Retail", "ScanChOk"), "0");
        EXPECT_EQ(Read(path, "Retail", "RemoteType"), "3");
        EXPECT_EQ(Read(path, "Retail", "RemoteReceiverIC"), "1");
        EXPECT_EQ(Read(path, "Retail", "bEnableType"), "2");
        EXPECT_EQ(Read(path, "Retail", "WdmDllName"), "Bda_RN.dll") << "a missing library name is filled in";
        EXPECT_EQ(Read(path, "Retail", "passwordName"), "Kaz") << "the next login preselects this user";
        EXPECT_EQ(Read(path, "Retail", "InstallDriver"), "925");
        EXPECT_EQ(Read(path, "__info", "ProductName"), "Stick Setup");
        EXPECT_EQ(Read(path, "__info", "MainFormCaption"), "<missing>") << "only the setup programs' keys";
    }
    EXPECT_STREQ(form->GetHwSettingIO()->GetName(), "Retail");
    EXPECT_FALSE(form->IsOkPressed());
}

TEST_F(IniGenFormTest, GeneratingTwiceCollectsBothSettingsAndAnEmptyNameTakesTheModelName)
{
    setting->SetString(ParamId::WdmDllName, "custom.dll");
    auto form = Open();
    form->newSettingNameEdit->setText("First");
    form->ProductNameEdit->setText("one");
    ScriptLogin("Tavik", "kq/r27");
    QTest::mouseClick(form->genIniFileButton, Qt::LeftButton);

    form->newSettingNameEdit->clear();
    form->ProductNameEdit->setText("two");
    ScriptLogin("Tavik", "kq/r27");
    QTest::mouseClick(form->genIniFileButton, Qt::LeftButton);

    EXPECT_EQ(Sections(SetupIni), (std::vector<std::string>{"__info", "First", "XN925"}));
    EXPECT_EQ(Read(SetupIni, "__info", "ProductName"), "two") << "the last generation's values";
    EXPECT_EQ(Read(SetupIni, "First", "ProductName"), "one");
    EXPECT_EQ(Read(SetupIni, "XN925", "WdmDllName"), "custom.dll");
}

TEST_F(IniGenFormTest, OkHandsBackTheEditedSettingUnderTheNameBoxAfterTheLogin)
{
    auto form = Open();
    form->cmdLineParamEdit->setText("1 /s");
    form->newSettingNameEdit->setText("Edited");
    ScriptLogin("Vemk", "t;417vkw3");
    QTest::mouseClick(form->okButton, Qt::LeftButton);

    EXPECT_TRUE(form->IsOkPressed());
    EXPECT_FALSE(form->isVisible());
    HwSettingIO* edited = form->GetHwSettingIO();
    EXPECT_STREQ(edited->GetName(), "Edited");
    EXPECT_STREQ(edited->GetString(ParamId::CmdLineParameter), "1 /s");
    EXPECT_STREQ(edited->GetString(ParamId::passwordName), "Vemk");
    EXPECT_STREQ(setting->GetName(), "Caller") << "the caller's setting is not touched";
    EXPECT_STRNE(setting->GetString(ParamId::CmdLineParameter), "1 /s");
    EXPECT_FALSE(machine->files().exists(SetupIni));
}

TEST_F(IniGenFormTest, ExitDiscardsEverything)
{
    auto form = Open();
    form->newSettingNameEdit->setText("Never");
    QTest::mouseClick(form->ExitButton, Qt::LeftButton);
    EXPECT_FALSE(form->IsOkPressed());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(machine->files().exists(SetupIni));
}

TEST_F(IniGenFormTest, ARefusedLoginEndsTheProgramAtOnceWithExitCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abrupt end leaves Qt's font caches behind; the leak check would turn that into exit code 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer != nullptr ? sanitizer : "";
    setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
    EXPECT_EXIT(
        {
            auto form = Open();
            ScriptLogin("Tavik", "wrong");
            QTest::mouseClick(form->genIniFileButton, Qt::LeftButton);
            std::fprintf(stderr, "still running");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    if (sanitizer != nullptr) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

TEST_F(IniGenFormTest, AddingUnderAnExistingNameAsksAndCancelChangesNothing)
{
    auto form = Open();
    form->newSettingNameEdit->setText("Shop");
    form->mainFormCaptionEdit->setText("first");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "Shop") << "the new setting is listed and chosen";
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "first");

    form->newSettingNameEdit->setText("Shop");
    form->mainFormCaptionEdit->setText("second");
    machine->script().answer(IDCANCEL, "Warn", "Setting Name Already Exist, Overwrite it?");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "second") << "Cancel leaves the form alone";

    form->newSettingNameEdit->setText("Other");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    form->hwSettingTypeComboBox->setCurrentText("Shop");
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "first") << "the database kept the first values";

    form->newSettingNameEdit->setText("Shop");
    form->mainFormCaptionEdit->setText("third");
    machine->script().answer(IDOK, "Warn");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "Shop");
    form->hwSettingTypeComboBox->setCurrentText("Other");
    form->hwSettingTypeComboBox->setCurrentText("Shop");
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "third") << "OK overwrote it";

    const std::vector<winsim::MessageBoxRecord> boxes = machine->message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].call.flags, 0x50031u);
    EXPECT_TRUE(machine->script().failures().empty());
}

TEST_F(IniGenFormTest, ChoosingAProductShowsItsSelectedSetting)
{
    auto form = Open();
    form->newSettingNameEdit->setText("A");
    form->mainFormCaptionEdit->setText("caption A");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    form->newSettingNameEdit->setText("B");
    form->mainFormCaptionEdit->setText("caption B");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);

    QTest::mouseClick(ProductButton(*form, 836), Qt::LeftButton);
    EXPECT_NE(form->mainFormCaptionEdit->text(), "caption B");
    QTest::mouseClick(ProductButton(*form, 925), Qt::LeftButton);
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "B") << "the last chosen setting of the product";
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "caption B");
    form->hwSettingTypeComboBox->setCurrentText("A");
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "caption A");
    EXPECT_EQ(form->newSettingNameEdit->text(), "A");
}

TEST_F(IniGenFormTest, DeletingChangesTheArchiveOnlyThroughSaveDataBase)
{
    {
        auto form = Open();
        form->newSettingNameEdit->setText("Kept");
        QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
        ScriptLogin("Tavik", "kq/r27");
        QTest::mouseClick(form->saveDbToFileButton, Qt::LeftButton);
    }
    const std::optional<std::string> saved = machine->files().read(ArchivePath);
    ASSERT_TRUE(saved.has_value());
    {
        auto form = Open();
        ChooseProduct(*form, 925);
        ASSERT_GE(form->hwSettingTypeComboBox->findText("Kept"), 0);
        form->hwSettingTypeComboBox->setCurrentText("Kept");
        QTest::mouseClick(form->deleteSettingButton, Qt::LeftButton);
        EXPECT_EQ(form->hwSettingTypeComboBox->findText("Kept"), -1);
        QTest::mouseClick(form->ExitButton, Qt::LeftButton);
    }
    EXPECT_EQ(machine->files().read(ArchivePath), saved) << "Exit does not save";
    {
        auto form = Open();
        ChooseProduct(*form, 925);
        EXPECT_GE(form->hwSettingTypeComboBox->findText("Kept"), 0);
    }
}

TEST_F(IniGenFormTest, ADummyInstallChecksTheRadioButtonOfTheHardwareId)
{
    setting->SetString(ParamId::InstallDriver, "1000");
    auto form = Open();
    EXPECT_TRUE(ProductButton(*form, 925)->isChecked());
    EXPECT_TRUE(form->dummyDrvInstallCheckBox->isChecked());
    form->dummyDrvInstallCheckBox->setChecked(false);
    EXPECT_EQ(form->InstallDriverIDText->text(), "qInstallTools   ID: 925");
    form->dummyDrvInstallCheckBox->setChecked(true);
    EXPECT_EQ(form->InstallDriverIDText->text(), "qInstallTools   ID: 1000");
}

struct CheckCase {
    const char* name;
    int32_t id;
    const char* value;
    QCheckBox* TiniGenForm::*box;
    bool checked;
};

class IniGenCheckRuleTest : public IniGenFormTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(IniGenCheckRuleTest, ShowsTheValueByItsBoxesRuleAndStoresOneOrZero)
{
    const CheckCase& c = GetParam();
    setting->SetString(c.id, c.value);
    auto form = Open();
    EXPECT_EQ((*form.*c.box)->isChecked(), c.checked);
    form->StoreControls(form->GetHwSettingIO());
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(c.id), c.checked ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IniGenCheckRuleTest,
    ::testing::Values(CheckCase{"EmptyCheckedUnlessZero", ParamId::ScanChOk, "", &TiniGenForm::scanChOkCheckBox, true},
                      CheckCase{"ZeroUnchecks", ParamId::ScanChOk, "0", &TiniGenForm::scanChOkCheckBox, false},
                      CheckCase{"EmptyIsNotOne", ParamId::UseTvFreqFile, "", &TiniGenForm::useTvFreqFileCheckBox, false},
                      CheckCase{"OneChecks", ParamId::UseTvFreqFile, "1", &TiniGenForm::useTvFreqFileCheckBox, true},
                      CheckCase{"WordCountsAsOne", ParamId::DPinstNoItemInProgramAndFeature, "yes",
                                &TiniGenForm::DPinstNoItemInProgramAndFeatureCheckBox, true},
                      CheckCase{"WordCountsAsZero", ParamId::ShowRestartPC, "yes", &TiniGenForm::showRestartPcCheckBox, false},
                      CheckCase{"NumberNotZero", ParamId::ShowRestartPC, "2", &TiniGenForm::showRestartPcCheckBox, true},
                      CheckCase{"TwoIsNotOne", ParamId::testCheckEprom, "2", &TiniGenForm::testEpromCheckBox, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(IniGenFormTest, TheTunerColourBoxShowsEitherValueAndStoresBoth)
{
    setting->SetString(ParamId::Air_Color_SelectEnable, "0");
    setting->SetString(ParamId::Cable_Color_SelectEnable, "1");
    auto form = Open();
    EXPECT_TRUE(form->tunerColorSysSelectCheckBox->isChecked());
    form->StoreControls(form->GetHwSettingIO());
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::Air_Color_SelectEnable), "1");
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::Cable_Color_SelectEnable), "1");
}

TEST_F(IniGenFormTest, RadioGroupsMapUnknownValuesByTheirGroupsRule)
{
    setting->SetString(ParamId::RefClockSource, "3");
    setting->SetString(ParamId::RemoteType, "7");
    setting->SetString(ParamId::RemoteReceiverIC, "5");
    setting->SetString(ParamId::tdPushFilterBufControlType, "x");
    setting->SetString(ParamId::EpromWriteMode, "1");
    auto form = Open();
    EXPECT_TRUE(form->clkNoRefClockRadioButton->isChecked());
    for (QRadioButton* button : form->remoterGroupBox->findChildren<QRadioButton*>()) {
        EXPECT_FALSE(button->isChecked()) << button->objectName().toStdString();
    }
    EXPECT_TRUE(form->irNotExistRadioButton->isChecked());
    EXPECT_TRUE(form->tdPushPostDsMsgRadioButton->isChecked());
    EXPECT_TRUE(form->testModeRadioButton->isChecked());

    HwSettingIO* edited = form->GetHwSettingIO();
    form->StoreControls(edited);
    EXPECT_STREQ(edited->GetString(ParamId::RefClockSource), "5");
    EXPECT_STREQ(edited->GetString(ParamId::RemoteType), "7") << "no checked button keeps the value";
    EXPECT_STREQ(edited->GetString(ParamId::RemoteReceiverIC), "0");
    EXPECT_STREQ(edited->GetString(ParamId::tdPushFilterBufControlType), "1");
    EXPECT_STREQ(edited->GetString(ParamId::EpromWriteMode), "1");
    EXPECT_FALSE(form->ir0RadioButton->isEnabled()) << "no IR receiver, no remote type";

    form->irRc5RadioButton->setChecked(true);
    form->ir4RadioButton->setChecked(true);
    form->clkCaptureRadioButton->setChecked(true);
    form->qcModeRadioButton->setChecked(true);
    form->StoreControls(edited);
    EXPECT_STREQ(edited->GetString(ParamId::RemoteReceiverIC), "2");
    EXPECT_STREQ(edited->GetString(ParamId::RemoteType), "4");
    EXPECT_STREQ(edited->GetString(ParamId::RefClockSource), "9");
    EXPECT_STREQ(edited->GetString(ParamId::EpromWriteMode), "0");
    EXPECT_TRUE(form->ir0RadioButton->isEnabled());
}

TEST_F(IniGenFormTest, ListsAndNumbersStoreTheirCodes)
{
    setting->SetString(ParamId::OemCompany, "7");
    setting->SetString(ParamId::DvbtChType, "9999");
    setting->SetString(ParamId::VideoTestWaitTime, "1500");
    auto form = Open();
    EXPECT_EQ(form->companyComboBox->currentText(), "TKR47 Russia");
    EXPECT_EQ(form->dvbtChTypeComboBox->currentText(), "Major Sub Ch");
    EXPECT_EQ(form->videoTestWaitTimeEdit->text(), "1500");

    HwSettingIO* edited = form->GetHwSettingIO();
    form->companyComboBox->setCurrentIndex(form->companyComboBox->findText("Oblo"));
    form->videoTestWaitTimeEdit->setText("soon");
    form->m_tunerModuleComboBox->setCurrentIndex(-1);
    form->StoreControls(edited);
    EXPECT_STREQ(edited->GetString(ParamId::OemCompany), "16");
    EXPECT_STREQ(edited->GetString(ParamId::DvbtChType), "9999");
    EXPECT_STREQ(edited->GetString(ParamId::VideoTestWaitTime), "3000");
    EXPECT_STREQ(edited->GetString(ParamId::TunerModal), "-1");

    form->m_tunerModuleComboBox->setCurrentIndex(0);
    form->StoreControls(edited);
    const std::string firstModel = edited->GetString(ParamId::TunerModal);
    EXPECT_NE(firstModel, "-1");
    edited->SetString(ParamId::OemCompany, "not a number");
    form->LoadControls(edited);
    EXPECT_EQ(form->companyComboBox->currentIndex(), 0);
    EXPECT_EQ(form->m_tunerModuleComboBox->currentIndex(), 0) << "the stored model is shown again";
}

struct ReadCase {
    const char* name;
    const char* contents;
    int product;  // 0: nothing is read
    const char* caption;
};

class IniGenReadTest : public IniGenFormTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniGenReadTest, ReadsTheFirstProductSectionOrAPerProductFile)
{
    const ReadCase& c = GetParam();
    machine->files().write("C:\\Tools\\picked.ini", c.contents);
    setting->SetString(ParamId::MainFormCaption, "before");
    auto form = Open();
    form->ReadFromIniFile("C:\\Tools\\picked.ini");
    EXPECT_EQ(form->newSettingNameEdit->text(), "C:\\Tools\\picked.ini");
    EXPECT_EQ(form->mainFormCaptionEdit->text(), c.caption);
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::MainFormCaption), c.caption);
    EXPECT_TRUE(ProductButton(*form, c.product != 0 ? c.product : 925)->isChecked());
    EXPECT_STREQ(form->GetHwSettingIO()->GetName(), "Caller") << "the name stays";
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniGenReadTest,
    ::testing::Values(
        ReadCase{"SettingSections", "[__info]\nProductName=x\n[Zero]\nInstallDriver=0\n[Shop]\nInstallDriver=836\n"
                 "MainFormCaption=from shop\n[Later]\nInstallDriver=842\nMainFormCaption=later\n",
                 836, "from shop"},
        ReadCase{"PerProduct", "[__Info]\nInstallDriver=842\n[InstallData]\nMainFormCaption=per product\n", 842,
                 "per product"},
        ReadCase{"NothingToRead", "[Other]\nMainFormCaption=ignored\n[installdata]\nInstallDriver=0\n", 0, "before"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(IniGenFormTest, TheEepromPresetsServeOnlyTheirFourProducts)
{
    setting = std::make_unique<HwSettingIO>(836, 836);
    setting->SetString(ParamId::Xn836TolvanEprom, "12345");
    auto form = Open();
    ASSERT_TRUE(form->xn836EpromComboBox->isEnabled());
    ASSERT_EQ(form->xn836EpromComboBox->count(), static_cast<int>(OemProductTable.size()));
    EXPECT_EQ(form->xn836EpromComboBox->currentIndex(), 0) << "an unknown value selects the first entry";
    form->StoreControls(form->GetHwSettingIO());
    EXPECT_EQ(std::string(form->GetHwSettingIO()->GetString(ParamId::Xn836TolvanEprom)),
              std::to_string(OemProductTable[0].pciSubsystemId));

    const OemProductEntry& entry = OemProductTable[4];
    form->xn836EpromComboBox->setCurrentIndex(4);
    form->xn836EpromComboBoxChange(form->xn836EpromComboBox);
    const QString text = form->xn836EpromComboBox->itemText(4);
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), text);
    EXPECT_EQ(form->newSettingNameEdit->text(), text);
    EXPECT_EQ(form->oemProductNameEdit->text(), text);
    EXPECT_EQ(form->companyComboBox->currentData().toInt(), entry.oemCompany);
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%8X", entry.pciSubsystemId);
    EXPECT_EQ(form->hwSubSystemIdEdit->text(), expected);
}

TEST_F(IniGenFormTest, OtherProductsIgnoreTheEepromPresets)
{
    auto form = Open();
    EXPECT_FALSE(form->xn836EpromComboBox->isEnabled());
    const QString subsystem = form->hwSubSystemIdEdit->text();
    form->xn836EpromComboBoxChange(form->xn836EpromComboBox);
    EXPECT_EQ(form->hwSubSystemIdEdit->text(), subsystem);
    EXPECT_EQ(form->newSettingNameEdit->text(), "Caller");
}

TEST_F(IniGenFormTest, TestModesAndBridgeChipsAreRefilledOnEveryLoad)
{
    setting = std::make_unique<HwSettingIO>(842, 842);
    setting->SetString(ParamId::TestItemId, "43342");
    setting->SetString(ParamId::MainChip1, "2880");
    auto form = Open();
    form->LoadControls(form->GetHwSettingIO());
    EXPECT_EQ(form->testItemComboBox->count(), 8);
    EXPECT_EQ(form->testItemComboBox->currentText(), "ATSC/DVBT Field Test 2");
    EXPECT_EQ(form->mainChip1ComboBox->count(), 3);
    EXPECT_EQ(form->mainChip1ComboBox->currentText(), "2880");

    form->testItemComboBox->setCurrentIndex(0);
    form->mainChip1ComboBox->setCurrentIndex(0);
    form->StoreControls(form->GetHwSettingIO());
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::TestItemId), "33333");
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::MainChip1), "2860");
}

TEST_F(IniGenFormTest, TheEmpiaOptionFollowsTheHardwareIdOnStoreAndTheProductOnLoad)
{
    setting = std::make_unique<HwSettingIO>(842, 842);
    setting->SetString(ParamId::ParamID_WDH235_MTS, "0xB6");
    setting->SetString(ParamId::ParamID_EmpiaDeinterlace, "1");
    auto form = Open();
    EXPECT_TRUE(form->wdh235GroupBox->isEnabled());
    EXPECT_TRUE(form->parasonicMtsRadioButton->isChecked());
    EXPECT_TRUE(form->empiaDeinterlaceWeaveCheckBox->isChecked());
    form->micronasMtsRadioButton->setChecked(true);
    form->empiaDeinterlaceWeaveCheckBox->setChecked(false);
    form->dummyDrvInstallCheckBox->setChecked(true);
    HwSettingIO* edited = form->GetHwSettingIO();
    form->StoreControls(edited);
    EXPECT_STREQ(edited->GetString(ParamId::InstallDriver), "1000");
    EXPECT_STREQ(edited->GetString(ParamId::ParamID_WDH235_MTS), "0x88") << "stored by the hardware id";
    EXPECT_STREQ(edited->GetString(ParamId::ParamID_EmpiaDeinterlace), "2");

    form->noneMtsRadioButton->setChecked(true);
    form->LoadControls(edited);
    EXPECT_FALSE(form->wdh235GroupBox->isEnabled()) << "loaded by InstallDriver, now 1000";
    EXPECT_TRUE(form->noneMtsRadioButton->isChecked()) << "the radio buttons stay";
}

constexpr int Xp32 = 20005;
constexpr int Xp64 = 200052;
constexpr int Vista64 = 200664;

TEST_F(IniGenFormTest, TheInfDataTabStoresAndShowsTheDriverDataOfEachVersion)
{
    auto form = Open();
    form->driverPathXp32Edit->setText("Drivers\\XP");
    form->xp32InfName0Edit->setText("a.inf");
    form->xp32Inf0_hwStringEdit->setText("USB\\VID_1234&PID_5678");
    form->xp32ServiceName0_Edit->setText("stick");
    form->codecXp32ExeEdit->setText("Codec\\setup.exe");
    form->xp32InstUseMsiRadioButton->setChecked(true);
    form->StoreControls(form->GetHwSettingIO());

    ApDrvInstall_HwSetting view(form->GetHwSettingIO());
    EXPECT_EQ(view.GetDriverFolder(Xp32), "Drivers\\XP");
    const PerInfFile* inf = view.GetInfFileBySlot(Xp32, 0);
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(inf->GetInfPath(), "C:\\Tools\\Drivers\\XP\\a.inf");
    EXPECT_EQ(inf->GetVidPidHwName(), "USB\\VID_1234&PID_5678");
    EXPECT_EQ(inf->GetServiceName(), "stick");
    EXPECT_EQ(view.GetCodecSetupName(Xp32), "Codec\\setup.exe");
    EXPECT_EQ(view.GetInstallMethod(Xp32), 2);
    EXPECT_EQ(view.GetInfFileBySlot(Xp32, 1), nullptr) << "an empty slot has no INF";

    setting = std::make_unique<HwSettingIO>(form->GetHwSettingIO());
    setting->SetString(ParamId::DrvInstallType_XP64, "7");
    auto shown = Open();
    EXPECT_EQ(shown->driverPathXp32Edit->text(), "Drivers\\XP");
    EXPECT_EQ(shown->xp32InfName0Edit->text(), "a.inf");
    EXPECT_EQ(shown->xp32Inf0_hwStringEdit->text(), "USB\\VID_1234&PID_5678");
    EXPECT_EQ(shown->xp32ServiceName0_Edit->text(), "stick");
    EXPECT_EQ(shown->codecXp32ExeEdit->text(), "Codec\\setup.exe");
    EXPECT_TRUE(shown->xp32InstUseMsiRadioButton->isChecked());
    for (QRadioButton* button : {shown->xp64InstUseDPInstRadioButton, shown->xp64InstUseMsiRadioButton,
                                 shown->xp64InstUseSetupApiRadioButton}) {
        EXPECT_FALSE(button->isChecked()) << "an unknown method checks none";
    }
}

TEST_F(IniGenFormTest, AnInstallMethodClickIsWrittenAtOnce)
{
    auto form = Open();
    form->installPageControl->setCurrentWidget(form->infDataTabSheet);
    form->InfPageControl->setCurrentWidget(form->vista64TabSheet);
    ASSERT_TRUE(form->vista64InstUseMsiRadioButton->isVisible());
    QTest::mouseClick(form->vista64InstUseMsiRadioButton, Qt::LeftButton, {}, QPoint(6, 10));  // on the indicator
    EXPECT_TRUE(form->vista64InstUseMsiRadioButton->isChecked());
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::DrvInstallType_Vista64), "2");
    EXPECT_EQ(ApDrvInstall_HwSetting(form->GetHwSettingIO()).GetInstallMethod(Vista64), 2);
}

TEST_F(IniGenFormTest, FindVidPidTakesTheDialogsHardwareStringAndFillsEmptyVersions)
{
    machine->files().write("C:\\Tools\\Drivers\\b.inf",
                           "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M%=Models\r\n"
                           "[Models]\r\n%D%=Install,USB\\VID_1234&PID_0001\r\n");
    auto form = Open();
    form->FindVidPid(Xp64, 1);
    EXPECT_TRUE(machine->message_boxes().empty()) << "a slot without INF does nothing";

    form->driverPathXp64Edit->setText("Drivers");
    form->xp64InfName1Edit->setText("b.inf");
    form->xp64Inf1_hwStringEdit->setText("VID_1234&PID_0001");
    form->xp32Inf1_hwStringEdit->setText("kept");
    form->StoreControls(form->GetHwSettingIO());

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TinfFileInfo_Form*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the INF hardware-id dialog is shown";
        dialog->close();
    });
    form->FindVidPid(Xp64, 1);
    EXPECT_EQ(form->xp64Inf1_hwStringEdit->text(), "VID_1234&PID_0001");
    EXPECT_EQ(form->xp32Inf1_hwStringEdit->text(), "kept");
    EXPECT_EQ(form->vista64Inf1_hwStringEdit->text(), "VID_1234&PID_0001");
    EXPECT_EQ(form->_2kInf1_hwStringEdit->text(), "VID_1234&PID_0001");

    form->xp64InfName1Edit->setText("missing.inf");
    machine->script().answer(IDOK, "Can't find Inf file");
    form->FindVidPid(Xp64, 1);
    const std::vector<winsim::MessageBoxRecord> boxes = machine->message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.text, "C:\\Tools\\Drivers\\missing.inf");
    EXPECT_EQ(boxes[0].call.flags, 0x50030u);
}

const std::string ProgramKey = "HKCU\\SOFTWARE\\Tavikon\\SotwareDecoder\\ProgramStream";
const char DemuxText[] = "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}";
const char SplitterText[] = "{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}";
const char VdecText[] = "{9BC1B781-85E3-11D2-98D0-0080C84E9C39}";
const char AdecText[] = "{9BC1B780-85E3-11D2-98D0-0080C84E9C39}";
const char OtherVideoText[] = "{0246CA20-776D-11D2-8010-00104B9B8592}";

// Two program-stream splitters in the decoder registry; the first is chosen.
class IniGenDecoderTest : public IniGenFormTest {
protected:
    void SetUp() override
    {
        IniGenFormTest::SetUp();
        PutSplitter(DemuxText, "Dmx", {{"Vdec", VdecText}}, {{"Adec", AdecText}});
        PutSplitter(SplitterText, "Other", {{"Vdec", VdecText}, {"OtherV", OtherVideoText}}, {{"Adec", AdecText}});
        SetText(ProgramKey, "SelectedSplitterGuid", DemuxText);
    }

    void SetText(const std::string& key, const std::string& name, const std::string& text)
    {
        machine->registry().create(key);
        machine->registry().set_value(key, name, REG_SZ, winsim::reg_sz_bytes(text));
    }

    void PutSplitter(const char* clsid, const char* name, const std::vector<std::pair<std::string, std::string>>& video,
                     const std::vector<std::pair<std::string, std::string>>& audio)
    {
        const std::string key = ProgramKey + "\\" + clsid;
        SetText(key, "SplitterName", name);
        SetText(key, "SplitterGuid", clsid);
        machine->registry().create(key + "\\Video");
        machine->registry().create(key + "\\Audio");
        for (const auto& [decoder, text] : video) {
            SetText(key + "\\Video", decoder, text);
        }
        for (const auto& [decoder, text] : audio) {
            SetText(key + "\\Audio", decoder, text);
        }
        SetText(key, "VideoGuid", video.front().second);
        SetText(key, "AudioGuid", audio.front().second);
    }

    static std::string Marked(const QListWidget* list)
    {
        return list->currentItem() != nullptr ? list->currentItem()->text().toStdString() : "<none>";
    }

    static void Click(QListWidget* list, const char* text)
    {
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text;
        list->setCurrentItem(items[0]);
        emit list->itemClicked(items[0]);
    }
};

TEST_F(IniGenDecoderTest, TheSettingsSplitterAndDecoderAreChosenAndListed)
{
    setting->SetString(ParamId::Mpeg2Splitter, (std::string("Other|") + SplitterText).c_str());
    setting->SetString(ParamId::mpeg2VideoDecoderGuid, (std::string("OtherV|") + OtherVideoText).c_str());
    auto form = Open();
    EXPECT_TRUE(form->programRadioButton->isChecked());
    EXPECT_EQ(form->splitterListBox->count(), 2);
    EXPECT_EQ(Marked(form->splitterListBox), "Other");
    EXPECT_EQ(form->videoListBox->count(), 2);
    EXPECT_EQ(Marked(form->videoListBox), "OtherV");
    EXPECT_EQ(Marked(form->audioListBox), "Adec");
}

struct MissingChoiceCase {
    const char* name;
    const char* splitter;
    const char* video;
};

class IniGenDecoderMissingTest : public IniGenDecoderTest, public ::testing::WithParamInterface<MissingChoiceCase> {};

TEST_P(IniGenDecoderMissingTest, ASplitterTheSetDoesNotHoldTakesTheViewsChoice)
{
    setting->SetString(ParamId::Mpeg2Splitter, GetParam().splitter);
    setting->SetString(ParamId::mpeg2VideoDecoderGuid, GetParam().video);
    auto form = Open();
    EXPECT_EQ(std::string(form->GetHwSettingIO()->GetString(ParamId::Mpeg2Splitter)), std::string("Dmx|") + DemuxText);
    EXPECT_EQ(Marked(form->splitterListBox), "Dmx");
    EXPECT_EQ(Marked(form->videoListBox), "Vdec");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, IniGenDecoderMissingTest,
    ::testing::Values(MissingChoiceCase{"Empty", "", ""},
                      MissingChoiceCase{"UnknownSplitter", "X|{12345678-1234-1234-1234-123456789012}", ""},
                      MissingChoiceCase{"VideoWithoutName", "", "{0246CA20-776D-11D2-8010-00104B9B8592}"}),
    [](const ::testing::TestParamInfo<MissingChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(IniGenDecoderTest, ClicksWriteTheProgramStreamChoiceButNotAnMpeg1One)
{
    auto form = Open();
    Click(form->splitterListBox, "Other");
    EXPECT_EQ(std::string(form->GetHwSettingIO()->GetString(ParamId::Mpeg2Splitter)), std::string("Other|") + SplitterText);

    form->installPageControl->setCurrentWidget(form->avDecoderTabSheet);
    form->mpeg1RadioButton->setChecked(true);
    const std::string before = form->GetHwSettingIO()->GetString(ParamId::Mpeg2Splitter);
    Click(form->splitterListBox, "Dmx");
    EXPECT_EQ(form->GetHwSettingIO()->GetString(ParamId::Mpeg2Splitter), before) << "MPEG-1 choices are not settings";

    form->programRadioButton->setChecked(true);
    Click(form->splitterListBox, "Dmx");
    Click(form->audioListBox, "Adec");
    EXPECT_EQ(std::string(form->GetHwSettingIO()->GetString(ParamId::Mpeg2Splitter)), std::string("Dmx|") + DemuxText);
    EXPECT_EQ(std::string(form->GetHwSettingIO()->GetString(ParamId::Mpeg2AudioDecoder)), std::string("Adec|") + AdecText);
}

}  // namespace
