// The main window against simulated machines: the product list, the plug-in prompt, the status
// messages of a job, the automatic run and device events.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <QCoreApplication>

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <dbt.h>
#include <setupapi.h>
#include <shfolder.h>

#include "InstallFormFixture.h"
#include "JobChecks.h"
#include "ParamId.h"

namespace {

// The window tells a present device by red text alone, so the check reads the WindowText role of
// the widget's own palette.
bool IsRed(const QWidget* widget) { return widget->palette().color(QPalette::WindowText) == Qt::red; }

// The empty null.sys is there for its path: it gives the machine a drivers folder, where the
// marker file of the install is written. UseProducts adds the INI, the INF files and the devices
// to this builder.
winsim::MachineBuilder WithDriversFolder()
{
    winsim::MachineBuilder builder("xp32");
    builder.file("C:\\Windows\\System32\\drivers\\null.sys", "");
    return builder;
}

// Panel 1 holds the version text in a new window and the job's messages later; panel 0 holds the
// product name.
std::string StatusText(const TinstallForm& form) { return form.statusPanels[1]->text().toStdString(); }

// The record an install thread posts, as its thread would fill it.
void PostStatus(const TinstallForm& form, int mode, int progress, const char* text, int done = 0, int result = 0)
{
    // Filling the shared record goes through UpdateInstallStatus, so that all five fields change
    // in one call, as they would from an install thread.
    UpdateInstallStatus([&](INSTALL_STATUS& record) {
        record.Mode = mode;
        record.Progress = progress;
        // The zeroed buffer and the copy of at most size - 1 characters together keep the text
        // terminated; strncpy alone writes no end mark when the text fills its limit.
        std::memset(record.Text, 0, sizeof(record.Text));
        std::strncpy(record.Text, text, sizeof(record.Text) - 1);
        record.Done = done;
        record.Result = result;
    });
    // The message carries the address of the global record, the one address the window accepts. It
    // is posted, not sent, so the ProcessMessages call after it is what makes the window handle it
    // before the helper returns and the test checks the results.
    PostMessageA(form.Handle(), WM_INSTALL_THREAD_STATUS, reinterpret_cast<WPARAM>(&InstallStatus), 0);
    Application->ProcessMessages();
}

TEST_F(InstallFormTest, ListsTheProductsInNameOrderAndMarksThePresentOnes)
{
    // Given out of order on purpose. C925 is marked as selected but not plugged, B461 has
    // bEnableType 0, and A301 is the one whose device is present.
    UseProducts({{"C925", 925, 0x9251, 1, 1}, {"A301", 301, 0x3011}, {"B461", 461, 0x4611, 0}}, {0x3011});
    TinstallForm form;
    EXPECT_EQ(form.RadioButton0->text(), "Tavik A301");
    EXPECT_EQ(form.RadioButton1->text(), "Tavik B461");
    EXPECT_EQ(form.RadioButton2->text(), "Tavik C925");
    EXPECT_TRUE(IsRed(form.RadioButton0));
    EXPECT_FALSE(IsRed(form.RadioButton1));
    EXPECT_FALSE(IsRed(form.RadioButton2));
    // Hidden for bEnableType 0, it keeps its row.
    EXPECT_FALSE(form.RadioButton1->isVisibleTo(&form));
    // Rows are 25 apart, so row 1 at 50 and row 2 at 75 show that the hidden product still takes
    // up its place.
    EXPECT_EQ(form.RadioButton1->y(), 50);
    EXPECT_EQ(form.RadioButton2->y(), 75);
    EXPECT_FALSE(form.RadioButton3->isEnabled());
    // Three rows of 25 and 40 for the frame: 25 * 3 + 40 = 115, with the hidden row counted.
    EXPECT_EQ(form.productGroupBox->height(), 115);
    // The marked product is absent: the present one is picked in its place.
    EXPECT_TRUE(form.RadioButton0->isChecked());
    // The selected setting, the current product's parameters, the title and the INF label must all
    // follow the picked button; a pick that updated just some of them would install the wrong
    // product.
    EXPECT_EQ(form.GetSelectedSetting()->GetName(), std::string("A301"));
    EXPECT_EQ(form.CurrentProduct()->GetString(ParamId::InstallDriver), "301");
    EXPECT_EQ(form.windowTitle(), "Tavik A301 " + QString(form.CurrentProduct()->GetString(ParamId::MainFormCaption).c_str()));
    EXPECT_EQ(form.infFileNameLabel->text(), "A301.inf");
    EXPECT_EQ(form.hwVidPidText->text(), "1E3B, 3011  (USB\\VID_1E3B&PID_3011)");
    EXPECT_TRUE(IsRed(form.hwVidPidText));
    // isVisibleTo tells whether the button would show if the form did, so the check also works
    // while the form itself is not on screen, where isVisible would be false.
    EXPECT_TRUE(form.installButton->isVisibleTo(&form));
    EXPECT_TRUE(form.statusPanels[1]->text().startsWith("Ver : "));
    EXPECT_FALSE(form.ProgramEnded());
}

TEST_F(InstallFormTest, PickingAProductMakesItCurrent)
{
    // No device is plugged, so the marked product is kept as the first choice and the hardware id
    // text stays uncoloured after the click as well.
    UseProducts({{"A301", 301, 0x3011, 1, 1}, {"B461", 461, 0x4611}});
    TinstallForm form;
    ASSERT_TRUE(form.RadioButton0->isChecked());
    form.RadioButton1->click();
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton0->isChecked());
    EXPECT_EQ(form.GetSelectedSetting()->GetName(), std::string("B461"));
    EXPECT_EQ(form.CurrentProduct()->GetString(ParamId::InstallDriver), "461");
    EXPECT_EQ(form.statusPanels[0]->text(), "Tavik B461");
    EXPECT_EQ(form.infFileNameLabel->text(), "B461.inf");
    EXPECT_FALSE(IsRed(form.hwVidPidText));
}

TEST_F(InstallFormTest, OnlyTheFirstSevenProductsGetButtons)
{
    std::vector<FormProduct> products;
    for (int i = 0; i < 12; ++i) {
        // The zero in P00 to P09 makes the name order equal the number order, so row 6 must be
        // P06. The WORD cast is needed because braces do not allow an int to be narrowed silently.
        products.push_back({"P" + std::string(i < 10 ? "0" : "") + std::to_string(i), 900 + i, WORD(0x9000 + i)});
    }
    UseProducts(products);
    TinstallForm form;
    EXPECT_EQ(form.RadioButton6->text(), "Tavik P06");
    EXPECT_TRUE(form.RadioButton6->isVisibleTo(&form));
    // Twelve products are listed in the INI, but the box grows for seven rows: 25 * 7 + 40 = 215.
    EXPECT_EQ(form.productGroupBox->height(), 25 * 7 + 40);
}

TEST_F(InstallFormTest, ADeviceIdTokenShowsThatProductAloneWithoutButtons)
{
    UseProducts({{"A301", 301, 0x3011}, {"B461", 461, 0x4611, 1, 1}});
    // The tokens must be parsed before the form is built, since the constructor already lays out
    // the list by them. The id 301 wins over B461, which the INI marks as selected.
    CmdLineParam::Parse("1 301");
    TinstallForm form;
    EXPECT_EQ(form.RadioButton0->text(), "Tavik A301");
    EXPECT_TRUE(form.RadioButton0->isVisibleTo(&form));
    EXPECT_FALSE(form.RadioButton1->isVisibleTo(&form));
    EXPECT_FALSE(form.RadioButton1->isEnabled());
    // One row: 25 * 1 + 40 = 65.
    EXPECT_EQ(form.productGroupBox->height(), 65);
    for (QPushButton* button : {form.installButton, form.uninstallButton, form.exitButton}) {
        EXPECT_FALSE(button->isVisibleTo(&form));
    }
    // QRect::bottom() is the last row inside the box, one less than y + height, so the 1 leads to
    // the true lower edge and the 20 is the gap below it.
    EXPECT_EQ(form.infFileLabel->y(), form.productGroupBox->geometry().bottom() + 1 + 20);
}

TEST_F(InstallFormTest, ADeviceIdAboveOneThousandShowsTheUsageAndEndsTheProgram)
{
    UseProducts({{"A301", 301, 0x3011}});
    // A scripted answer serves one message box, and pending() counts those not yet used. The box
    // comes up while the form is being built, so the answer has to be queued before that.
    machine().script().answer(IDOK, "Error", "100~1000 : device ID");
    CmdLineParam::Parse("1500");
    TinstallForm form;
    EXPECT_TRUE(form.ProgramEnded());
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
    // The constructor above has used up the first answer; RunInstallForm meets the same id again
    // and needs an answer of its own.
    machine().script().answer(IDOK, "Error", "100~1000 : device ID");
    EXPECT_EQ(RunInstallForm(), 1);  // the box again, and no window or event loop
    EXPECT_TRUE(machine().script().failures().empty());
}

// Product 461 must be plugged in first: the prompt repeats until it is there; Cancel ends the click.
TEST_F(InstallFormTest, ThePlugInPromptRepeatsUntilTheDeviceIsThere)
{
    UseProducts({{"B461", 461, 0x4611, 1, 1, "System32FileFlagFileName=tvmark.dat\r\n"}}, {},
                WithDriversFolder());
    TinstallForm form;
    // The first OK changes nothing, so the device is still missing and the prompt returns. The
    // second answer plugs the device in, which lets the click go on: two boxes in all.
    machine().script().answer(IDOK, "Message");
    machine().script().answer(IDOK, "Message", "", [this](winsim::Machine&) { Plug(0x4611); });
    form.installButtonClick();
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_EQ(machine().message_boxes().size(), 2u);
    EXPECT_EQ(machine().message_boxes()[0].call.flags, 0x50041u);
    EXPECT_EQ(StatusText(form), "Installing...");
    EXPECT_TRUE(IsRed(form.RadioButton0));
    const auto marker = machine().files().read("C:\\Windows\\System32\\drivers\\tvmark.dat");
    ASSERT_TRUE(marker.has_value());
    // The text has 13 characters; the length 14 takes in the terminating zero, which is part of
    // the file's content. Comparing with a plain literal would fail.
    EXPECT_EQ(*marker, std::string("Do Not Delete", 14));
}

TEST_F(InstallFormTest, CancelInThePlugInPromptLeavesTheWindowIdle)
{
    UseProducts({{"B461", 461, 0x4611, 1, 1, "System32FileFlagFileName=tvmark.dat\r\n"}}, {},
                WithDriversFolder());
    TinstallForm form;
    machine().script().answer(IDCANCEL, "Message");
    form.installButtonClick();
    // The status stays at the step before the install. No marker file exists either, so it must
    // not be written before the prompt has been passed.
    EXPECT_EQ(StatusText(form), "Tavik B461 Checking...");
    EXPECT_EQ(form.RunningThread(), nullptr);
    EXPECT_FALSE(form.ExitRequested());
    EXPECT_FALSE(machine().files().exists("C:\\Windows\\System32\\drivers\\tvmark.dat"));
}

// One way for a job to end. The switches, mode (1 installs, 2 uninstalls) and result are the
// input; status, progress, dialog and needReboot are what the window must show or report after the
// done message.
struct EndCase {
    const char* label;
    const char* switches;
    int mode;
    int result;
    const char* status;
    int progress;
    bool dialog;
    int needReboot;
};

// GoogleTest finds this overload through the type's namespace and prints the label; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.label; }

// InstallFormTest already derives from the GoogleTest base class, so the parameter comes in
// through WithParamInterface; TestWithParam would bring in that base a second time.
class JobEndTest : public InstallFormTest, public ::testing::WithParamInterface<EndCase> {};

// The status messages move the progress bar and the status text; the done message ends the job.
TEST_P(JobEndTest, TheDoneMessageEndsTheJob)
{
    const EndCase& c = GetParam();
    // The restart keys are 1 in all cases while ShowDrvInstCompleteMsg and ShowRestartPC are 0.
    // The differences between the cases therefore come from the switches, the mode and the result:
    // an interactive run still shows its dialog and reports a reboot, an automatic one does
    // neither.
    UseProducts({{"C925", 925, 0x9251, 1, 1,
                  "qInstall_Restart=1\r\nqUnInstall_Restart=1\r\nInstallCompleteMsg=is installed.\r\n"
                  "UnInstallCompleteMsg=is removed.\r\nShowDrvInstCompleteMsg=0\r\nShowRestartPC=0\r\n"}},
                {0x9251});
    CmdLineParam::Parse(c.switches);
    TinstallForm form;
    // Must be set up before the done message is posted: the completion dialog is modal, and
    // without the timer that clicks OK the call would not come back.
    AnswerCompleteForms();
    PostStatus(form, c.mode, 40, "Copying files");
    EXPECT_EQ(form.myProgressBar->value(), 40);
    EXPECT_EQ(StatusText(form), "Copying files");
    EXPECT_FALSE(form.ExitRequested());
    // The record still says 40 and "Copying files", yet the bar must go to 100 or 0 and the text
    // must change, so the final values come from the window's end handling and not from the
    // record.
    PostStatus(form, c.mode, 40, "Copying files", 1, c.result);
    EXPECT_EQ(StatusText(form), c.status);
    EXPECT_EQ(form.myProgressBar->value(), c.progress);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_EQ(form.NeedReboot(), c.needReboot);
    EXPECT_EQ(completeTexts_.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
        EXPECT_EQ(completeTexts_[0], c.mode == 1 ? "Tavik C925 is installed." : "Tavik C925 is removed.");
    }
    // A repeated done message does not end the job again.
    PostStatus(form, c.mode, 40, "Copying files", 1, c.result);
    EXPECT_EQ(completeTexts_.size(), c.dialog ? 1u : 0u);

    // The wait needs a signal sent after this point. The done messages must therefore leave the
    // run open with the exit requested, and a later timer event ends it.
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    EXPECT_TRUE(ended.wait(2000));  // the timer closes the window
}

// An install ends with a full bar even when its result is 0, an uninstall with an empty one. The
// labels become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Runs, JobEndTest,
    ::testing::Values(EndCase{"InteractiveInstall", "", 1, 1, "Complete", 100, true, 1},
                      EndCase{"InstallWithError", "", 1, 0, "Complete with error", 100, true, 1},
                      EndCase{"SilentInstall", "/s", 1, 1, "Complete", 100, false, 1},
                      EndCase{"AutomaticInstall", "1", 1, 1, "Complete", 100, false, 0},
                      EndCase{"InteractiveUninstall", "", 2, 1, "Uninstall Complete", 0, true, 1},
                      EndCase{"AutomaticUninstall", "0", 2, 1, "Uninstall Complete", 0, false, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InstallFormTest, AnAutomaticInstallShowsTheDialogWhenTheProductAsksForIt)
{
    // The same token as the AutomaticInstall case above, which shows no dialog; the one setting
    // that matters here is ShowDrvInstCompleteMsg, now 1.
    UseProducts({{"C925", 925, 0x9251, 1, 1, "ShowDrvInstCompleteMsg=1\r\n"}}, {0x9251});
    CmdLineParam::Parse("1");
    TinstallForm form;
    AnswerCompleteForms();
    PostStatus(form, 1, 100, "Done", 1, 1);
    EXPECT_EQ(completeTexts_.size(), 1u);
}

TEST_F(InstallFormTest, CalledByTheInstallerTheCompletionMessagesAreOff)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1, "ShowDrvInstCompleteMsg=1\r\nShowRestartPC=1\r\n"}}, {0x9251});
    CmdLineParam::Parse("1 /installshield");
    TinstallForm form;
    // The INI says 1 for both. The switch replaces the values that GetSelectedString returns, so
    // code that asks for them later sees them as off.
    EXPECT_EQ(form.GetSelectedString(ParamId::ShowDrvInstCompleteMsg), "0");
    EXPECT_EQ(form.GetSelectedString(ParamId::ShowRestartPC), "0");
    AnswerCompleteForms();
    PostStatus(form, 1, 100, "Done", 1, 1);
    EXPECT_TRUE(completeTexts_.empty());
}

TEST_F(InstallFormTest, AStatusMessageWithAnotherAddressIsIgnored)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1}}, {0x9251});
    TinstallForm form;
    // A record of the right type with believable content: if the window read it, the bar would
    // move to 70 and the job would end. Its address alone sets it apart from InstallStatus.
    INSTALL_STATUS forged = {};
    forged.Progress = 70;
    forged.Done = 1;
    PostMessageA(form.Handle(), WM_INSTALL_THREAD_STATUS, reinterpret_cast<WPARAM>(&forged), 0);
    Application->ProcessMessages();
    EXPECT_EQ(form.myProgressBar->value(), 0);
    EXPECT_FALSE(form.ExitRequested());
}

// Plugging reaches the window through its message queue: the node-change event refreshes while the
// current product is absent, the arrival of a tuner interface always.
TEST_F(InstallFormTest, PluggingADeviceRecoloursItsProduct)
{
    UseProducts({{"A301", 301, 0x3011, 1, 1}, {"B461", 461, 0x4611}, {"C925", 925, 0x9251}});
    TinstallForm form;
    ASSERT_FALSE(IsRed(form.RadioButton0));
    Plug(0x3011);
    EXPECT_FALSE(IsRed(form.RadioButton0));  // not before the window's thread looks at its messages
    QCoreApplication::processEvents();
    EXPECT_TRUE(IsRed(form.RadioButton0));
    EXPECT_TRUE(IsRed(form.hwVidPidText));

    // The current product is there now: a device without a driver only changes the tree.
    Plug(0x4611);
    QCoreApplication::processEvents();
    // B461 is plugged but not red, because a node change is passed over while the current product,
    // A301, is present.
    EXPECT_FALSE(IsRed(form.RadioButton1));

    // A device whose driver waits in the store arrives with its tuner interface.
    ASSERT_TRUE(SetupCopyOEMInfA((ToolFolder + "inf\\C925\\C925.inf").c_str(), nullptr, SPOST_PATH, 0, nullptr, 0,
                                 nullptr, nullptr));
    // Plug() makes a device without this interface, so the adapter is built here. The lock is held
    // for the plugging alone and is free again before the messages are handled.
    winsim::UsbDevice adapter = Usb(0x1E3B, 0x9251);
    adapter.interfaces = {"{71985F48-1CA1-11D3-9CC8-00C04F7971E0}"};
    {
        auto lock = machine().lock();
        machine().devices().plug_usb(machine(), adapter);
    }
    QCoreApplication::processEvents();
    // B461 turns red only now: the refresh caused by C925's arrival goes through the whole list
    // and catches up on the device plugged earlier.
    EXPECT_TRUE(IsRed(form.RadioButton1));
    EXPECT_TRUE(IsRed(form.RadioButton2));
    EXPECT_TRUE(form.RadioButton0->isChecked());
}

// The job works on the current product's view: a device arriving meanwhile recolours its product
// but does not make it current.
TEST_F(InstallFormTest, AnotherProductsDeviceArrivingDuringAJobLeavesTheCurrentProduct)
{
    // C700 is not plugged, yet the click starts the job with no prompt to answer. Unlike the
    // product in the plug-in prompt test, it has no System32FileFlagFileName.
    UseProducts({{"A301", 301, 0x3011}, {"C700", 700, 0x7001, 1, 1, "InstallCompleteMsg=is installed.\r\n"}});
    TinstallForm form;
    AnswerCompleteForms();
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    form.installButton->click();
    ASSERT_NE(form.RunningThread(), nullptr);
    Plug(0x3011);
    // Only the messages sent to the window: the job's own messages wait.
    MSG msg;
    // The result is ignored, as the call is made for its side effect: PeekMessage delivers waiting
    // sent messages before it looks at the queue. The filter and PM_NOREMOVE leave the posted
    // status messages alone, so the job cannot be seen to end here.
    PeekMessageA(&msg, form.Handle(), WM_DEVICECHANGE, WM_DEVICECHANGE, PM_NOREMOVE);
    ASSERT_NE(form.RunningThread(), nullptr);
    EXPECT_TRUE(IsRed(form.RadioButton0));
    EXPECT_FALSE(form.RadioButton0->isChecked());
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_EQ(form.GetSelectedSetting()->GetName(), std::string("C700"));
    EXPECT_EQ(form.CurrentProduct()->GetString(ParamId::InstallDriver), "700");
    EXPECT_TRUE(ended.wait(30000));
    EXPECT_EQ(completeTexts_, (std::vector<std::string>{"Tavik C700 is installed."}));
}

// The window goes while its job runs: the job ends first, then the window goes.
TEST_F(InstallFormTest, DestroyingTheWindowDuringAJobWaitsForTheJob)
{
    UseProducts({{"A301", 301, 0x3011}, {"C925", 925, 0x9251, 1, 1}}, {0x9251});
    // Held by pointer so that the test can destroy the window at a chosen moment, in the middle of
    // the job.
    auto form = std::make_unique<TinstallForm>();
    QSignalSpy progress(form->myProgressBar, &QProgressBar::valueChanged);
    form->installButton->click();
    ASSERT_TRUE(progress.wait(10000));
    ASSERT_EQ(progress.takeFirst().at(0).toInt(), 15);  // the job is installing
    ASSERT_NE(form->RunningThread(), nullptr);
    // Saved now, because the form can no longer be asked for its handle once it is gone.
    const HWND window = form->Handle();
    form.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ActiveInstallForm, nullptr);
    // The driver is in place although the window was destroyed at 15 percent, so the destructor
    // let the job finish and did not cut it off.
    EXPECT_TRUE(HasDriver(machine(), UsbId(0x9251)));
    // A device event after the end must find no window to refresh; a registration left behind
    // would reach the destroyed form.
    Plug(0x3011);
    Application->ProcessMessages();
}

// While the job's end runs the Media Center program, the window handles messages: clicks on Install
// and Uninstall then start nothing.
TEST_F(InstallFormTest, TheButtonsStayDisabledUntilTheJobHasFullyEnded)
{
    winsim::MachineBuilder builder("xp32");
    builder.media_center().program_file("C:\\Tools\\Setup.exe", {"impatient-user", 0, 0});
    UseProducts({{"C925", 925, 0x9251, 1, 1,
                  "CodecSetupName_XP32=Setup.exe\r\nCodecSetupName_Vista32=Setup.exe\r\n"
                  "InstallCompleteMsg=is installed.\r\n"}},
                {0x9251}, builder);
    TinstallForm form;
    // Setup.exe was given this name as its behaviour in the builder. It is added here because it
    // needs both the machine and the form, and before the click that leads to it.
    machine().programs().add("impatient-user", [&form](winsim::ProgramRun&) {
        // The clicks are queued and not made directly, so they arrive from the event loop while
        // the window waits for the program.
        QTimer::singleShot(0, [&form] {
            form.installButton->click();
            form.uninstallButton->click();
        });
        return winsim::ProgramResult{0, 1000};
    });
    AnswerCompleteForms();
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    form.installButton->click();
    EXPECT_FALSE(form.installButton->isEnabled());
    EXPECT_FALSE(form.uninstallButton->isEnabled());
    EXPECT_TRUE(ended.wait(30000));
    // A second job would have run Setup.exe again and shown another dialog, so one command line
    // and one text prove that both clicks were ignored.
    EXPECT_EQ(machine().programs().command_lines("Setup.exe").size(), 1u);
    EXPECT_EQ(completeTexts_, (std::vector<std::string>{"Tavik C925 is installed."}));
    EXPECT_EQ(form.RunningThread(), nullptr);
}

// Without the tokens 1 and 0 the list falls back to every product; an automatic run does not.
TEST_F(InstallFormTest, AnAutomaticRunForADeviceIdNoProductCarriesInstallsNothing)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1}}, {0x9251});
    CmdLineParam::Parse("1 555");
    // The answer fits just a box that names the id, so the run must report the unknown 555 and not
    // fall back to C925, which is plugged and selected.
    machine().script().answer(IDOK, "Error", "has the device ID 555");
    TinstallForm form;
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    EXPECT_TRUE(ended.wait(5000));
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(form.RunningThread(), nullptr);
    EXPECT_FALSE(HasDriver(machine(), UsbId(0x9251)));
}

struct MarkerCase {
    const char* label;
    const char* name;     // System32FileFlagFileName
    const char* escaped;  // where a write of the name would have landed
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.label; }

class MarkerNameTest : public InstallFormTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerNameTest, AMarkerNameThatIsNoPlainFileNameIsRefused)
{
    const MarkerCase& c = GetParam();
    // The device is plugged, so no prompt comes up, and the drivers folder exists, so its absence
    // cannot be what keeps the file from appearing.
    UseProducts({{"C925", 925, 0x9251, 1, 1, std::string("System32FileFlagFileName=") + c.name + "\r\n"}}, {0x9251},
                WithDriversFolder());
    TinstallForm form;
    AnswerCompleteForms();
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    form.installButton->click();
    // A refused name does not stop the job: the run still goes to its end, and the log entry is
    // the trace of the refusal.
    EXPECT_TRUE(ended.wait(30000));
    EXPECT_TRUE(machine().log().contains(std::string("refused marker file name ") + c.name));
    EXPECT_FALSE(machine().files().exists(c.escaped));
}

// The third value is the name resolved against C:\Windows\System32\drivers: "..\mark.dat" climbs
// one folder to System32, "../../mark.dat" climbs two to C:\Windows, and a full path stays as it
// is.
INSTANTIATE_TEST_SUITE_P(
    Names, MarkerNameTest,
    ::testing::Values(MarkerCase{"ParentFolder", "..\\mark.dat", "C:\\Windows\\System32\\mark.dat"},
                      MarkerCase{"SubFolder", "sub\\mark.dat", "C:\\Windows\\System32\\drivers\\sub\\mark.dat"},
                      MarkerCase{"FullPath", "C:\\mark.dat", "C:\\mark.dat"},
                      MarkerCase{"Slash", "../../mark.dat", "C:\\Windows\\mark.dat"}),
    [](const auto& info) { return std::string(info.param.label); });

// On Vista the busy animation is the migration clip of the Windows folder: without it none runs.
TEST_F(InstallFormTest, OnVistaTheBusyAnimationNeedsTheMigrationClip)
{
    // Both rounds build a new machine, so the clip written in the first is not there in the
    // second.
    for (const bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "with the clip" : "without the clip");
        UseProducts({{"C925", 925, 0x9251, 1, 1}}, {0x9251}, winsim::MachineBuilder("vista32"));
        if (clip) {
            machine().files().write(machine().folders().system + "\\migwiz\\progress.avi", "RIFF");
        }
        TinstallForm form;
        AnswerCompleteForms();
        QSignalSpy ended(&form, &TinstallForm::RunEnded);
        form.installButton->click();
        // Checked first so that the animation is looked at while the job runs; afterwards it is
        // hidden in both rounds.
        ASSERT_NE(form.RunningThread(), nullptr);
        EXPECT_EQ(form.installAnimate->isVisibleTo(&form), clip);
        EXPECT_TRUE(ended.wait(30000));
        EXPECT_FALSE(form.installAnimate->isVisibleTo(&form));
    }
}

TEST_F(InstallFormTest, ExitEndsAnIdleRunAtTheNextTimerEvent)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1}});
    TinstallForm form;
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    // The click just asks for the exit. RunEnded comes from the timer, so it needs the event loop
    // that wait() runs.
    form.exitButton->click();
    EXPECT_TRUE(ended.wait(2000));
}

// Install pressed: the copy-INF job runs, reports, ends with the completion dialog and the run ends.
TEST_F(InstallFormTest, InstallRunsTheJobToItsEnd)
{
    UseProducts({{"C925", 925, 0x9251, 1, 1, "InstallCompleteMsg=is installed.\r\nqInstall_Restart=1\r\n"}},
                {0x9251});
    TinstallForm form;
    AnswerCompleteForms();
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    form.installButton->click();
    // No event loop has run since the click, so the done message cannot have been handled and the
    // thread is still set, however fast the job was.
    ASSERT_NE(form.RunningThread(), nullptr);
    EXPECT_FALSE(form.productGroupBox->isEnabled());
    EXPECT_TRUE(form.installAnimate->isVisibleTo(&form));
    form.installButton->click();  // a second click while the job runs does nothing

    EXPECT_TRUE(ended.wait(30000));
    EXPECT_EQ(form.RunningThread(), nullptr);
    EXPECT_EQ(StatusText(form), "Complete");
    EXPECT_EQ(form.myProgressBar->value(), 100);
    EXPECT_TRUE(form.productGroupBox->isEnabled());
    EXPECT_FALSE(form.installAnimate->isVisibleTo(&form));
    EXPECT_EQ(form.NeedReboot(), 1);
    EXPECT_EQ(completeTexts_, (std::vector<std::string>{"Tavik C925 is installed."}));
}

// Token 1 with the silent switch: the timer starts the install, no dialog, and the run ends.
TEST_F(InstallFormTest, AnAutomaticSilentRunInstallsThroughTheTimer)
{
    // ShowDrvInstCompleteMsg is 1, which brings up the dialog in an automatic run without /s; the
    // silent switch must win over it.
    UseProducts({{"A301", 301, 0x3011}, {"C925", 925, 0x9251, 1, 1, "ShowDrvInstCompleteMsg=1\r\n"}}, {0x9251});
    CmdLineParam::Parse("1 /s");
    TinstallForm form;
    AnswerCompleteForms();
    EXPECT_EQ(form.RadioButton1->text(), "Tavik C925");  // every product is listed
    QSignalSpy ended(&form, &TinstallForm::RunEnded);
    // Building the form does not start the job; the wait below lets the timer do it.
    EXPECT_EQ(form.RunningThread(), nullptr);
    EXPECT_TRUE(ended.wait(30000));
    EXPECT_EQ(StatusText(form), "Complete");
    EXPECT_TRUE(completeTexts_.empty());
    EXPECT_TRUE(machine().message_boxes().empty());
}

// A device id names the product of the run, also when its device is absent and the settings file
// selects another product.
TEST_F(InstallFormTest, AnAutomaticRunTakesTheProductOfItsDeviceIdNotTheSelectedOne)
{
    // A600 has bEnableType 0, is not plugged and is not marked, while C925 has everything in its
    // favour; the id 600 must still decide.
    UseProducts({{"A600", 600, 0x6001, 0}, {"C925", 925, 0x9251, 1, 1}}, {0x9251});
    CmdLineParam::Parse("1 600");
    TinstallForm form;
    EXPECT_TRUE(form.RadioButton0->isChecked());
    EXPECT_EQ(form.statusPanels[0]->text(), "Tavik A600");
}

struct MediaCenterCase {
    const char* label;
    const char* switches;
    int mode;
    const char* program;
    const char* arguments;  // after the quoted path and its blank; "@" stands for the log folder
};

void PrintTo(const MediaCenterCase& c, std::ostream* out) { *out << c.label; }

class MediaCenterTest : public InstallFormTest, public ::testing::WithParamInterface<MediaCenterCase> {};

// At the end of a job on Media Center the codec setup or the application's uninstaller runs.
TEST_P(MediaCenterTest, TheJobEndRunsTheProductsProgram)
{
    const MediaCenterCase& c = GetParam();
    winsim::MachineBuilder builder("xp32");
    builder.media_center().program_file("C:\\Tools\\Setup.exe").program_file("C:\\Tools\\unins.exe");
    // CodecSetupName is for the install and UnAp0 for the uninstall; UnAp0Param must turn up
    // between the uninstaller's own switches.
    UseProducts({{"C925", 925, 0x9251, 1, 1,
                  "CodecSetupName_XP32=Setup.exe\r\nCodecSetupName_Vista32=Setup.exe\r\nAp0=Setup.exe\r\nUnAp0=unins.exe\r\nUnAp0Param=-q\r\n"}},
                {0x9251}, builder);
    CmdLineParam::Parse(c.switches);
    TinstallForm form;
    AnswerCompleteForms();
    PostStatus(form, c.mode, 100, "Done", 1, 1);

    // The log folder depends on the machine, so it is asked for here and put in place of the "@".
    char folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder), S_OK);
    // The blank after the quoted path is always there. Arguments that start with a blank thus give
    // two in a row, and the interactive install, which has none, ends in a single one.
    std::string expected = std::string("\"C:\\Tools\\") + c.program + "\" " + c.arguments;
    if (const size_t at = expected.find('@'); at != std::string::npos) {
        expected.replace(at, 1, folder);
    }
    const auto runs = machine().programs().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command_line, expected);
    EXPECT_TRUE(runs[0].exit_code.has_value());  // waited for
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MediaCenterTest,
    ::testing::Values(MediaCenterCase{"InteractiveInstall", "", 1, "Setup.exe", ""},
                      MediaCenterCase{"AutomaticInstall", "1", 1, "Setup.exe", " /s /f2\"@\\qInstall.log\""},
                      MediaCenterCase{"InteractiveUninstall", "", 2, "unins.exe", " /r -q"},
                      MediaCenterCase{"AutomaticUninstall", "0", 2, "unins.exe",
                                      " /r -q /s /f2\"@\\qUnInstall.log\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InstallFormTest, WithoutMediaCenterNoProgramRuns)
{
    // The INI names the program and the file exists; the builder just lacks media_center(), which
    // alone must keep it from running.
    winsim::MachineBuilder builder("xp32");
    builder.program_file("C:\\Tools\\Setup.exe");
    UseProducts({{"C925", 925, 0x9251, 1, 1, "CodecSetupName_XP32=Setup.exe\r\nCodecSetupName_Vista32=Setup.exe\r\n"}}, {0x9251}, builder);
    CmdLineParam::Parse("1 /s");
    TinstallForm form;
    PostStatus(form, 1, 100, "Done", 1, 1);
    EXPECT_TRUE(machine().programs().runs().empty());
}

// The first driver's device was seen before and is gone, the second's is there: unplug first.
TEST_F(InstallFormTest, TheReplugPromptWaitsUntilTheDeviceIsOut)
{
    // UseProducts writes A301.inf for slot 0; slot 1 names second.inf, which has to be added to
    // the folder by hand before the form reads the product. Both devices start out plugged.
    UseProducts({{"A301", 301, 0x3011, 1, 1, InfSlotLines(1, "second.inf")}}, {0x3011, 0x3012});
    machine().files().write(ToolFolder + "inf\\A301\\second.inf", Inf({UsbId(0x3012)}));
    // Pulled out after the machine is built, not left out of the list: the device must stay known
    // as one that was there before.
    ASSERT_TRUE(Unplug(machine(), 0x3011));
    TinstallForm form;
    ASSERT_TRUE(form.NeedsReplug());
    // The answer removes the second device, so the condition is met after one box and the install
    // starts.
    machine().script().answer(IDOK, "Message", "", [](winsim::Machine& m) { Unplug(m, 0x3012); });
    form.installButtonClick();
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(StatusText(form), "Installing...");
}

}  // namespace
