#include <gtest/gtest.h>
// Every case runs on Vista. A run that reaches the main
// window ends by its automatic job or by the user closing the window.

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "CmdLineParam.h"
#include "InstallFormFixture.h"
#include "JobChecks.h"
#include "checkAdminMain.h"
#include "qInst_Tools.h"

namespace {

const char* const kParseBanner = "***************qInst_Tools.exe****************";

int RunWinMain() { return WinMain(nullptr, nullptr, const_cast<char*>(""), SW_SHOWNORMAL); }

std::string Join(const std::vector<const char*>& words)
{
    std::string text;
    for (const char* word : words) {
        text += std::string(text.empty() ? "" : " ") + word;
    }
    return text;
}

bool Logged(winsim::Machine& machine, const std::string& line)
{
    const auto lines = machine.log().lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

winsim::MachineBuilder Vista()
{
    winsim::MachineBuilder builder("vista32");
    builder.uac(false);
    return builder;
}

const FormProduct kAdapter{"C925", 925, 0x9251, 1, 1};
const std::string kAdapterId = UsbId(0x9251);

class StartupTest : public InstallFormTest {
protected:
    // Once the event loop runs, the user closes the main window (hidden or not, unless onlyShown)
    // with its close box.
    void CloseTheMainWindowOnceItRuns(bool onlyShown = false)
    {
        closer_ = std::make_unique<QTimer>();
        QObject::connect(closer_.get(), &QTimer::timeout, [this, onlyShown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TinstallForm*>(widget);
                if (form != nullptr && (form->isVisible() || !onlyShown)) {
                    mainWindowShown_ = form->isVisible();
                    closer_->stop();
                    form->close();
                }
            }
        });
        closer_->start(10);
    }

    bool mainWindowShown_ = false;

private:
    std::unique_ptr<QTimer> closer_;
};

// A silent automatic install: the command line wins over the settings INI, the job installs the
// adapter's driver and the run ends by itself with 0.
TEST_F(StartupTest, AnAdministratorTakesTheParametersFromTheCommandLineAndRunsTheJob)
{
    UseProducts({kAdapter}, {0x9251}, Vista(), {"1", "925", "/s"}, "[InstallData]\r\nCmdLineParameter=0\r\n");
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(CmdLineParam::IsAutoInstall());
    EXPECT_FALSE(CmdLineParam::IsAutoUninstall());
    EXPECT_EQ(CmdLineParam::GetDeviceId(), 925);
    EXPECT_TRUE(CmdLineParam::IsSilent());
    const auto lines = machine().log().lines();
    const auto start = std::find(lines.begin(), lines.end(), "***************qInst_Tools.exe***1111*************");
    ASSERT_LT(start + 2, lines.end());
    EXPECT_EQ(start[1], "\"C:\\Tools\\qInst_Tools.exe\" 1 925 /s");
    EXPECT_TRUE(Logged(machine(), "1 925 /s "));  // the parsed text: each parameter and a blank
    EXPECT_TRUE(machine().programs().runs().empty());
    EXPECT_TRUE(HasDriver(machine(), kAdapterId));
    EXPECT_TRUE(HasService(machine(), "tvdrv"));
    EXPECT_TRUE(machine().message_boxes().empty());
}

// What a case does to the machine after it was made with the product's settings and package.
using Spoil = void (*)();

const std::string kIniPath = ToolFolder + "drvInstall.ini";

void ReplaceInIni(const std::string& from, const std::string& to)
{
    std::string text = winsim::current_machine().files().read(kIniPath).value();
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
    winsim::current_machine().files().write(kIniPath, text);
}

struct SilentFailure {
    const char* label;
    std::vector<const char*> parameters;
    int method;
    Spoil spoil;                   // null: the machine as made
    std::vector<const char*> boxes;  // the texts of the boxes, in order: the last is the error
};

void PrintTo(const SilentFailure& c, std::ostream* out) { *out << c.label; }

class SilentFailureTest : public StartupTest, public ::testing::WithParamInterface<SilentFailure> {};

// A silent run that installs nothing tells the user and its caller, and ends.
TEST_P(SilentFailureTest, EndsWithTheErrorAndExitCodeOne)
{
    const SilentFailure& c = GetParam();
    FormProduct product = kAdapter;
    product.method = c.method;
    UseProducts({product}, {0x9251}, Vista(), c.parameters);
    if (c.spoil != nullptr) {
        c.spoil();
    }
    for (const char* box : c.boxes) {
        machine().script().answer(IDOK, "Error", box);
    }
    CloseTheMainWindowOnceItRuns(true);  // a run that shows its window has failed already
    EXPECT_EQ(RunWinMain(), 1);
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(machine().message_boxes().size(), c.boxes.size());
    EXPECT_FALSE(HasDriver(machine(), kAdapterId));
}

const char* const kUsage = "100~1000 : device ID";

INSTANTIATE_TEST_SUITE_P(
    Runs, SilentFailureTest,
    ::testing::Values(
        SilentFailure{"NoJobSwitch", {"/s"}, 3, nullptr, {"A silent run needs 1 (install) or 0 (uninstall)."}},
        SilentFailure{"UnknownInstallMethod", {"1", "/s"}, 7, nullptr, {"The install of Tavik C925 could not start."}},
        SilentFailure{"NoProductWithTheDeviceId", {"1", "555", "/s"}, 3, nullptr,
                      {"No product of drvInstall.ini has the device ID 555"}},
        SilentFailure{"FailedInstall", {"1", "925", "/s"},
                      3,
                      [] { ASSERT_TRUE(DeleteFileA((ToolFolder + "inf\\C925\\tvdrv.sys").c_str())); },
                      {"The driver of C925.inf could not be installed."}},
        SilentFailure{"InfFolderMissing", {"1", "925", "/s"},
                      3,
                      [] {
                          const std::string folder = ToolFolder + "inf\\C925";
                          ASSERT_TRUE(DeleteFileA((folder + "\\tvdrv.sys").c_str()));
                          ASSERT_TRUE(DeleteFileA((folder + "\\C925.inf").c_str()));
                          ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
                      },
                      {"The driver of C925.inf could not be installed."}},
        SilentFailure{"InfNameRefused", {"1", "925", "/s"},
                      3,
                      [] { ReplaceInIni("InfFileNameVista32_0=C925.inf", "InfFileNameVista32_0=..\\C925\\C925.inf"); },
                      {"The driver of ..\\C925\\C925.inf could not be installed."}},
        SilentFailure{"DriverFolderRefused", {"1", "925", "/s"},
                      3,
                      [] { ReplaceInIni("driver98Path=inf\\C925", "driver98Path=C:\\Tools\\inf\\C925"); },
                      {"C:\\Tools\\inf\\C925 could not be installed."}},
        SilentFailure{"DPInstFailed", {"1", "925", "/s"},
                      1,
                      [] {
                          winsim::current_machine().files().write(ToolFolder + "inf\\C925\\DPInst.exe",
                                                                  winsim::program_file_contents({.exit_code = 0x80010000}));
                      },
                      {"The driver of C925.inf could not be installed."}},
        SilentFailure{"SettingsFileMissing", {"1", "925", "/s"},
                      3,
                      [] { ASSERT_TRUE(DeleteFileA(kIniPath.c_str())); },
                      {"Can't find UnZip Ini file", "Invalid drvInstall.ini", "No INF file for this Windows version"}},
        SilentFailure{"SettingsFileEmpty", {"1", "925", "/s"},
                      3,
                      [] { winsim::current_machine().files().write(kIniPath, ""); },
                      {"Invalid drvInstall.ini", "No INF file for this Windows version"}},
        // A number that is no device id names no product: the default one is not installed instead.
        SilentFailure{"NumberAboveTheDeviceIds", {"1", "9999", "/s"}, 3, nullptr, {kUsage}},
        SilentFailure{"NumberBelowTheDeviceIds", {"1", "99", "/s"}, 3, nullptr, {kUsage}},
        SilentFailure{"InteractiveNumberAboveTheDeviceIds", {"5000"}, 3, nullptr, {kUsage}}),
    [](const auto& info) { return std::string(info.param.label); });

struct IniCase {
    const char* label;
    const char* drvInstall;  // the InstallData section of drvInstall.ini; null: no such file
    const char* setup;       // _qSetup.ini; null: no such file
    int tokenCount;
    bool autoUninstall;
    bool silent;
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.label; }

class IniParameterTest : public StartupTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniParameterTest, WithoutParametersTheSettingsIniGivesTheText)
{
    const IniCase& c = GetParam();
    winsim::MachineBuilder builder = Vista();
    if (c.setup) {
        builder.file("C:\\Tools\\_qSetup.ini", c.setup);
    }
    if (c.drvInstall) {
        UseProducts({kAdapter}, {}, builder, {}, c.drvInstall);
    } else {
        UseMachine(builder);
        machine().script().answer(IDOK, "Error", "Can't find UnZip Ini file").answer(IDOK, "Error", "Invalid drvInstall.ini");
    }
    CloseTheMainWindowOnceItRuns();
    EXPECT_EQ(RunWinMain(), c.silent ? 1 : 0);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_TRUE(Logged(machine(), kParseBanner));
    EXPECT_EQ(CmdLineParam::GetTokenCount(), c.tokenCount);
    EXPECT_EQ(CmdLineParam::IsAutoUninstall(), c.autoUninstall);
    EXPECT_EQ(CmdLineParam::IsSilent(), c.silent);
    EXPECT_EQ(mainWindowShown_, !c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniParameterTest,
    ::testing::Values(IniCase{"drvInstall", "[InstallData]\r\nCmdLineParameter=0 /s\r\n",
                              "[InstallData]\r\nCmdLineParameter=1\r\n", 2, true, true},
                      IniCase{"setupOnly", nullptr, "[InstallData]\r\nCmdLineParameter= 0 \r\n", 1, true, false},
                      IniCase{"noKey", "[Other]\r\nCmdLineParameter=0\r\n", nullptr, 0, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartupTest, WithoutParametersAndWithoutSettingsIniTheToolEndsWithABox)
{
    Use(Vista());
    EXPECT_EQ(RunWinMain(), 0);
    const auto boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.text, "Can't find Ini file");
    EXPECT_EQ(boxes[0].call.caption, "Error");
    EXPECT_EQ(boxes[0].call.flags, UINT(MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST));
    EXPECT_FALSE(Logged(machine(), kParseBanner));
}

// Without rights and with UAC the tool starts itself again through "runas" with its parameters
// upper-cased. A silent first process waits for the new one and ends with its exit code (1 when
// none started); any other ends with 0 at once.
struct Elevation {
    const char* label;
    bool administrator;               // the user is one (with UAC, the token is filtered)
    winsim::ElevationPrompt prompt;   // how the person answers
    std::vector<const char*> parameters;
    winsim::ProgramFile instance;     // how the started instance ends
    int exitCode;
    const char* runsAs;               // the user the instance runs as; null: none started
};

void PrintTo(const Elevation& c, std::ostream* out) { *out << c.label; }

class ElevationTest : public StartupTest, public ::testing::WithParamInterface<Elevation> {};

TEST_P(ElevationTest, TheFirstProcessEndsWithTheOutcomeOfASilentRun)
{
    const Elevation& c = GetParam();
    Use(winsim::MachineBuilder("vista32").user("Ann", c.administrator).other_user("Admin", true).uac(true)
            .elevation_prompt(c.prompt),
        c.parameters, c.instance);
    EXPECT_EQ(RunWinMain(), c.exitCode);
    const auto& runs = machine().programs().runs();
    if (c.runsAs == nullptr) {
        EXPECT_TRUE(runs.empty());
        return;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verb, "runas");
    EXPECT_EQ(runs[0].image_path, kToolPath);
    EXPECT_EQ(runs[0].user, c.runsAs);
    EXPECT_TRUE(runs[0].elevated);
    EXPECT_EQ(runs[0].command_line, "\"C:\\Tools\\qInst_Tools.exe\" " + UpperCase(Join(c.parameters)));
}

INSTANTIATE_TEST_SUITE_P(
    Uac, ElevationTest,
    ::testing::Values(
        Elevation{"SilentRunEndsWithTheInstancesCode", true, {}, {"1", "301", "/s"}, {.exit_code = 3, .duration_ms = 5000},
                  3, "Ann"},
        Elevation{"SilentRunThatSucceeded", true, {}, {"0", "925", "/s"}, {}, 0, "Ann"},
        Elevation{"SilentRunDeclined", true, {.approve = false}, {"1", "925", "/s"}, {}, 1, nullptr},
        Elevation{"InteractiveRunDeclined", true, {.approve = false}, {"1", "925"}, {}, 0, nullptr},
        Elevation{"InteractiveRunDoesNotWait", true, {}, {"1", "925"}, {.exit_code = 3, .duration_ms = 5000}, 0, "Ann"},
        Elevation{"StandardUserTypesAnAdministrator", false, {.administrator = "Admin"}, {"1", "925", "/s"}, {}, 0,
                  "Admin"},
        Elevation{"StandardUserCancels", false, {}, {"1", "925", "/s"}, {}, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartupTest, WithoutRightsAndWithoutUacTheToolAsksForAnAdministrator)
{
    Use(Vista().user("Bob", false).file("C:\\Tools\\drvInstall.ini", "[InstallData]\r\nCmdLineParameter=1\r\n"));
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        auto* form = qobject_cast<TcheckAdminForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = form->isVisible();
        form->cancelButton->click();
    });
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(CmdLineParam::IsAutoInstall());  // the settings INI's text was not taken
    EXPECT_TRUE(machine().programs().runs().empty());
}

// Without a screen nobody answers the form: it is dismissed as Esc dismisses it, and a silent run
// that started nothing ends with 1.
TEST_F(StartupTest, WithoutAScreenTheAdministratorFormIsDismissed)
{
    Use(Vista().user("Bob", false), {"1", "925", "/s"});
    machine().script().without_screen();
    EXPECT_EQ(RunWinMain(), 1);
    EXPECT_TRUE(machine().programs().runs().empty());
}

}  // namespace
