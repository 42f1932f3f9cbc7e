// The generator's file pickers, fed by scripted file dialogs, and the buttons of the "Setting
// Inforamtion" group that read files and save the database.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <string>

#include "ApDrvInstall_HwSetting.h"
#include "IniGenFormFixture.h"
#include "ParamKeyTable.h"
#include "SettingDbArchive.h"
#include "SettingDbPassword.h"

namespace {

// Version numbers that FindInf and GetInfFileBySlot take as their first argument, with the slot
// number as the second.
constexpr int Xp32 = 20005;
constexpr int Xp64 = 200052;
constexpr int Vista32 = 200632;

class IniGenPickerTest : public IniGenFormTest {
protected:
    // Answers are queued here before the click, because the dialog opens and is answered while the
    // click is being handled.
    winsim::ScriptedUser& User() { return machine->script(); }

    // Checks both directions: no dialog went without a fitting answer, and no queued answer was
    // left over because a dialog did not open.
    void ExpectAllDialogsAnswered()
    {
        EXPECT_TRUE(User().failures().empty());
        EXPECT_EQ(User().pending(), 0u);
    }
};

TEST_F(IniGenPickerTest, AnInfPickFillsTheSlotAndTheEmptyFoldersAndNamesOfTheOtherVersions)
{
    machine->files().write("C:\\Tools\\Drivers\\XP\\a.inf", "[Version]\r\n");
    for (int32_t folder : {ParamId::driverXPPath32, ParamId::driverXPPath64, ParamId::driver2000Path,
                           ParamId::driver98Path, ParamId::driverPathVista32, ParamId::driverPathVista64}) {
        // The folders are emptied before Open so that the form starts with blank folder edits,
        // which the pick is expected to fill.
        setting->SetString(folder, "");
    }
    auto form = Open();
    // The one folder given beforehand, to show that a pick for another version does not overwrite
    // it.
    form->driverPathXp64Edit->setText("X64");
    User().choose_file("C:\\Tools\\Drivers\\XP\\a.inf", "", "*.inf");
    QTest::mouseClick(form->xp32FindInf0Button, Qt::LeftButton);

    const std::vector<winsim::FileDialogRecord> dialogs = machine->file_dialogs();
    // Stops the test if no dialog was recorded, since the next lines read the first record.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].call.initial_dir, "C:\\Tools\\");
    EXPECT_EQ(dialogs[0].call.default_ext, "inf");

    for (QLineEdit* edit : {form->xp32InfName0Edit, form->xp64InfName0Edit, form->_2kInfName0Edit,
                            form->vista32InfName0Edit, form->vista64InfName0Edit}) {
        EXPECT_EQ(edit->text(), "a.inf") << edit->objectName().toStdString();
    }
    // The pick was made for slot 0, so slot 1 stays empty.
    EXPECT_TRUE(form->xp32InfName1Edit->text().isEmpty());
    // The stored folder is the chosen path without the program folder and the file name:
    // C:\Tools\Drivers\XP\a.inf becomes Drivers\XP.
    for (QLineEdit* edit : {form->driverPathXp32Edit, form->driverPath2kEdit, form->driverPathVista32Edit,
                            form->driverPathVista64Edit}) {
        EXPECT_EQ(edit->text(), "Drivers\\XP") << edit->objectName().toStdString();
    }
    EXPECT_EQ(form->driverPathXp64Edit->text(), "X64") << "a folder already given stays";

    // From here on the name means the form's own settings and hides the fixture's member. The pick
    // has to reach them at once, as nothing calls StoreControls before these checks.
    HwSettingIO* setting = form->GetHwSettingIO();
    for (int32_t key : {ParamId::driverXPPath32, ParamId::driver2000Path, ParamId::driverPathVista32,
                        ParamId::driverPathVista64}) {
        EXPECT_STREQ(setting->GetString(key), "Drivers\\XP") << key;
    }
    EXPECT_STRNE(setting->GetString(ParamId::driverXPPath64), "Drivers\\XP");
    ApDrvInstall_HwSetting view(setting);
    const PerInfFile* picked = view.GetInfFileBySlot(Xp32, 0);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->GetInfPath(), "C:\\Tools\\Drivers\\XP\\a.inf");
    // Only the file name is compared, because this version kept its own folder X64 and its full
    // path differs from the picked one.
    const PerInfFile* other = view.GetInfFileBySlot(Xp64, 0);
    ASSERT_NE(other, nullptr) << "the other versions' slot keys name the file";
    EXPECT_EQ(ExtractFileName(other->GetInfPath()), "a.inf");
    ExpectAllDialogsAnswered();
}

TEST_F(IniGenPickerTest, FolderPickersGiveTheFolderBelowTheProgramAndTheCodecPickerARelativePath)
{
    auto form = Open();
    // Turns a button member into an action that runs later, so that a table row can simply name
    // the button. The button is captured by value because the parameter is gone by the time the
    // action runs, while the form outlives the table.
    const auto click = [&](QPushButton* TiniGenForm::*button) {
        return [&form, button] { QTest::mouseClick((*form).*button, Qt::LeftButton); };
    };
    // The rows run in order on one form. The second finds DRIVERS\VISTA left by the first and
    // replaces it, so an INF pick overwrites the folder of its own version even when it is filled.
    // Folder pickers drop the file name, the codec picker keeps it. From C:\Tools, the path
    // C:\Shared\Codec\setup.exe is one level up and down again: ..\Shared\Codec\setup.exe.
    const struct {
        const char* chosen;
        std::function<void()> pick;
        QLineEdit* TiniGenForm::*edit;
        const char* shown;
    } picks[] = {
        {"C:\\Tools\\drivers\\vista\\x.inf", click(&TiniGenForm::vista32PathButton), &TiniGenForm::driverPathVista32Edit,
         "DRIVERS\\VISTA"},
        // The INF pick keeps the letter case.
        {"C:\\Tools\\drivers\\vista\\x.inf", [&form] { form->FindInf(Vista32, 1); }, &TiniGenForm::driverPathVista32Edit,
         "drivers\\vista"},
        {"C:\\Tools\\Codec\\setup.exe", click(&TiniGenForm::mediaPlayerXp64Button), &TiniGenForm::codecXp64ExeEdit,
         "Codec\\setup.exe"},
        {"C:\\Shared\\Codec\\setup.exe", click(&TiniGenForm::mediaPlayerXp64Button), &TiniGenForm::codecXp64ExeEdit,
         "..\\Shared\\Codec\\setup.exe"},
        // Outside the program folder the driver folder is relative to it.
        {"C:\\Other\\drivers\\y.inf", [&form] { form->FindInf(Xp32, 2); }, &TiniGenForm::driverPathXp32Edit,
         "..\\Other\\drivers"},
    };
    for (const auto& pick : picks) {
        User().choose_file(pick.chosen);
        pick.pick();
        EXPECT_EQ(((*form).*pick.edit)->text(), pick.shown) << pick.chosen;
    }
    ExpectAllDialogsAnswered();
}

TEST_F(IniGenPickerTest, ApPickersShowTheFolderAndNameOfTheChosenProgram)
{
    auto form = Open();
    User().choose_file("C:\\Media\\Player\\setup.exe", "", "*.exe");
    // Remembered to show that picking the install program leaves the uninstall edit alone.
    const QString unInstall = form->ap3UnInstallEdit->text();
    QTest::mouseClick(form->apInstallButtons[3], Qt::LeftButton);
    // Only the last folder and the file name are shown, so C:\Media\Player\setup.exe loses
    // C:\Media, which is not part of the program folder.
    EXPECT_EQ(form->ap3InstallEdit->text(), "Player\\setup.exe");
    EXPECT_EQ(form->ap3UnInstallEdit->text(), unInstall);
    EXPECT_EQ(machine->file_dialogs().back().call.initial_dir, "C:\\") << "the parent of the program folder";

    User().choose_file("C:\\Tools\\Remove\\uninst.exe", "", "*.exe");
    QTest::mouseClick(form->apUnInstallButtons[6], Qt::LeftButton);
    EXPECT_EQ(form->ap6UnInstallEdit->text(), "Remove\\uninst.exe");

    // The settings are read only after StoreControls has copied the edits into them.
    form->StoreControls(form->GetHwSettingIO());
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::Ap3), "Player\\setup.exe");
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::UnAp6), "Remove\\uninst.exe");
    ExpectAllDialogsAnswered();
}

TEST_F(IniGenPickerTest, ACancelledOrRefusedDialogChangesNothing)
{
    auto form = Open();
    // A text that a wrongly handled cancel would clear or replace.
    form->driverPathXp32Edit->setText("Before");
    User().cancel_file("", "*.inf");
    QTest::mouseClick(form->xp32FindInf4Button, Qt::LeftButton);
    User().cancel_file("", "*.inf");
    QTest::mouseClick(form->xp32PathButton, Qt::LeftButton);
    EXPECT_EQ(form->driverPathXp32Edit->text(), "Before");
    EXPECT_TRUE(form->xp32InfName4Edit->text().isEmpty());
    // Has to come before the unanswered dialog below, which adds a failure on purpose. For the
    // same reason it is not called again at the end.
    ExpectAllDialogsAnswered();

    // Nobody answers: the dialog is refused and said to be.
    QTest::mouseClick(form->mediaPlayerXp32Button, Qt::LeftButton);
    EXPECT_TRUE(form->codecXp32ExeEdit->text().isEmpty());
    ASSERT_EQ(User().failures().size(), 1u);
    EXPECT_EQ(machine->file_dialogs().back().answer.kind, winsim::FileDialogAnswer::Kind::refused);
    EXPECT_TRUE(machine->log().contains("refused"));
}

TEST_F(IniGenPickerTest, ReadFromIniFileReadsBackWhatGenIniFileWroteKeyForKey)
{
    setting->SetString(ParamId::MainFormCaption, "Generated");
    setting->SetString(ParamId::ProductName, "Stick Setup");
    setting->SetString(ParamId::RemoteType, "4");
    // Declared outside the block because it must outlive the first form, whose settings are copied
    // into it before the form is destroyed.
    std::unique_ptr<HwSettingIO> generated;
    {
        auto form = Open();
        form->newSettingNameEdit->setText("Retail");
        // The login is scripted before the click, as generating the file asks for it.
        ScriptLogin("Tavik", "kq/r27");
        QTest::mouseClick(form->genIniFileButton, Qt::LeftButton);
        generated = std::make_unique<HwSettingIO>(form->GetHwSettingIO());
    }

    // Fresh settings replace the ones changed above, so the values the second form shows after
    // reading can only come from the file.
    setting = std::make_unique<HwSettingIO>(925, 925);
    setting->SetName("Fresh");
    auto form = Open();
    // Makes sure the caption is not there already, otherwise the comparison after reading would
    // prove nothing.
    ASSERT_STRNE(form->GetHwSettingIO()->GetString(ParamId::MainFormCaption), "Generated");
    User().choose_file(SetupIni, "", "__setup.ini");
    QTest::mouseClick(form->readFromIniButton, Qt::LeftButton);

    EXPECT_EQ(machine->file_dialogs().back().call.initial_dir, "C:\\Tools\\") << "the first use opens the program folder";
    EXPECT_EQ(form->newSettingNameEdit->text(), SetupIni);
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "Generated");
    const HwSettingIO* read = form->GetHwSettingIO();
    // Walks the whole key table rather than the three values set above, so a key that is written
    // but not read back, or changed on the way, is named in the failure.
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(read->GetString(entry.ParamID), generated->GetString(entry.ParamID)) << entry.key;
    }

    // Later forms of the run open the dialog where the last one was left.
    auto later = Open();
    User().cancel_file("", "__setup.ini");
    QTest::mouseClick(later->readFromIniButton, Qt::LeftButton);
    EXPECT_EQ(machine->file_dialogs().back().call.initial_dir, "");
    ExpectAllDialogsAnswered();
}

TEST_F(IniGenPickerTest, SaveDataBaseNeedsTheLogin)
{
    auto form = Open();
    form->newSettingNameEdit->setText("Kept");
    // A setting is added first so that the database has a new entry to save.
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    ScriptLogin("Kaz", "gm3x9pe2");
    QTest::mouseClick(form->saveDbToFileButton, Qt::LeftButton);
    // The login name ends up in the form's settings, which shows that the dialog was really gone
    // through.
    EXPECT_STREQ(form->GetHwSettingIO()->GetString(ParamId::passwordName), "Kaz") << "the login was asked";
    EXPECT_TRUE(machine->files().exists(ArchivePath));
}

TEST_F(IniGenPickerTest, ADummyInstallSettingIsAddedAndDeletedUnderItsHardwareId)
{
    // Set before Open, because the form takes its starting product from these settings.
    setting->SetString(ParamId::InstallDriver, "1000");
    auto form = Open();
    form->newSettingNameEdit->setText("Dummy Shop");
    QTest::mouseClick(form->addNewSettingButton, Qt::LeftButton);
    // findText gives the index, where 0 is already a hit, and -1 when the text is not listed.
    EXPECT_GE(form->hwSettingTypeComboBox->findText("Dummy Shop"), 0) << "listed with the checked product";
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "Dummy Shop");

    // Deleting acts on the setting shown in the combo box, which is the one just added.
    QTest::mouseClick(form->deleteSettingButton, Qt::LeftButton);
    EXPECT_EQ(form->hwSettingTypeComboBox->findText("Dummy Shop"), -1) << "the shown setting is deleted";
}

TEST_F(IniGenPickerTest, OfTwoSettingsMarkedSelectedTheLastIsShown)
{
    // All three sections belong to product 836. A and B are marked, while C is unmarked and stands
    // last, so showing B rules out both the first marked setting and simply the last one listed.
    const std::string member = "[A]\r\nInstallDriver=836\r\nDb_Selected=1\r\nMainFormCaption=caption A\r\n"
                               "[B]\r\nInstallDriver=836\r\nDb_Selected=1\r\nMainFormCaption=caption B\r\n"
                               "[C]\r\nInstallDriver=836\r\nDb_Selected=0\r\nMainFormCaption=caption C\r\n";
    machine->files().write(ArchivePath, WriteArchiveMember({}, "qSettingDb.ini", member, DefaultSettingDbPassword));
    auto form = Open();
    // Clicking the product lists its settings and shows the selected one, so the combo box and the
    // caption are checked after it.
    QTest::mouseClick(ProductButton(*form, 836), Qt::LeftButton);
    EXPECT_EQ(form->hwSettingTypeComboBox->currentText(), "B");
    EXPECT_EQ(form->mainFormCaptionEdit->text(), "caption B");
}

}  // namespace
