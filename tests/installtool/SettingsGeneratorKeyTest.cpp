// Ctrl+Shift+S on the main window: the settings-file generator on the selected product.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>

#include "../generator/LoginScript.h"
#include "InstallFormFixture.h"
#include "ParamId.h"
#include "iniFileGenForm.h"

namespace {

// The modal dialog of this type that is open now; null when there is none.
template <class Dialog>
Dialog* OpenDialog()
{
    // The cast also gives null when the active dialog is of another type, so the same call can
    // show that the generator has closed.
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

void PressCtrlShiftS(TinstallForm& form)
{
    // When the key opens the generator, this call does not return until that dialog closes.
    // Whatever is to act on the dialog must be queued beforehand.
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
}

TEST_F(InstallFormTest, CtrlShiftSEditsTheRunningViewButNotTheSettingsIni)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1, "ConnectHardwareString=Plug it in\r\n"}});
    // Kept from before the edit, to compare with the whole file at the end.
    const std::optional<std::string> ini = machine().files().read(ToolFolder + "drvInstall.ini");
    TinstallForm form;
    form.show();

    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);  // Ctrl alone does nothing
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* generator = OpenDialog<TiniGenForm>();
        ASSERT_NE(generator, nullptr) << "the generator is shown";
        shown = true;
        EXPECT_EQ(generator->connectHwMsgEdit->text(), "Plug it in") << "it shows the selected product";
        generator->connectHwMsgEdit->setText("Now plug the stick in");
        // The login's answer has to be in place before the click, because the click is handled to
        // its end before mouseClick returns.
        ScriptLogin("Tavik", "kq/r27");  // the shipped user
        QTest::mouseClick(generator->okButton, Qt::LeftButton);
    });
    PressCtrlShiftS(form);

    EXPECT_TRUE(shown);
    EXPECT_EQ(OpenDialog<TiniGenForm>(), nullptr);
    // The edit reaches the current product but not the product list, so the two reads of the same
    // parameter must now differ.
    EXPECT_EQ(form.CurrentProduct()->GetString(ParamId::ConnectHardwareString), "Now plug the stick in");
    EXPECT_EQ(form.GetSelectedString(ParamId::ConnectHardwareString), "Plug it in") << "the product list stays";
    EXPECT_EQ(machine().files().read(ToolFolder + "drvInstall.ini"), ini);
    EXPECT_EQ(form.infFileNameLabel->text(), "C925.inf") << "the view is shown again";
}

TEST_F(InstallFormTest, ExitFromTheGeneratorLeavesTheViewAsItWas)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1, "ConnectHardwareString=Plug it in\r\n"}});
    TinstallForm form;
    form.show();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* generator = OpenDialog<TiniGenForm>();
        ASSERT_NE(generator, nullptr);
        shown = true;
        generator->connectHwMsgEdit->setText("discarded");
        // No login is scripted here, as leaving through this button applies nothing.
        QTest::mouseClick(generator->ExitButton, Qt::LeftButton);
    });
    PressCtrlShiftS(form);
    EXPECT_TRUE(shown);
    EXPECT_EQ(form.CurrentProduct()->GetString(ParamId::ConnectHardwareString), "Plug it in");
}

// A refused login ends the program, so the generator does not open while a job runs.
TEST_F(InstallFormTest, CtrlShiftSDoesNothingWhileAJobRuns)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1}}, {0x9251});
    TinstallForm form;
    AnswerCompleteForms();
    // The spy is connected before the click so that no end of the run can be missed.
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    form.installButton->click();
    // The job must still be running when the key is pressed, or the rest of the test would prove
    // nothing.
    ASSERT_NE(form.RunningThread(), nullptr);

    bool shown = false;
    QTimer::singleShot(0, [&] {
        // A generator that opens against expectation is closed here; otherwise its modal loop
        // would block the test.
        if (auto* generator = OpenDialog<TiniGenForm>()) {
            shown = true;
            generator->close();
        }
    });
    PressCtrlShiftS(form);
    // With no dialog open, no event loop has run since the timer was queued. This lets it fire, so
    // that a false flag really means that no generator was there.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    // Shows that the key press arrived and was turned down, rather than lost.
    EXPECT_TRUE(machine().log().contains("generator waits"));
    // Lets the job finish, for up to 30 seconds, before the form is destroyed.
    EXPECT_TRUE(ended.wait(30000));
}

}  // namespace
