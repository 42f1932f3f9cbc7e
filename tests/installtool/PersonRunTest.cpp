// The real program as a person sees it: qInst_Tools on an X display (Xvfb) with Qt's xcb plugin, on a
// machine made from the demo machine with the adapter plugged. A click on Install installs the
// adapter's driver; a click on the completion box's OK ends the program.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../support/run_program.h"
#include "../support/sandbox.h"

namespace {

std::string MissingDisplayTools()
{
    std::string missing;
    for (const char* tool : {"xvfb-run", "xdotool", "import", "identify"}) {
        if (RunProgram(std::string("command -v ") + tool).exitCode != 0) {
            missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
    }
    return missing;
}

ProgramResult RunOn(const std::filesystem::path& machine, const std::string& commandLine)
{
    return RunProgram("env WINSIM_MACHINE=" + ShellQuoted(machine.string()) + " " + commandLine);
}

TEST(PersonRun, ClicksOnTheScreenInstallTheDriverAndEndTheProgram)
{
    const std::string missing = MissingDisplayTools();
    if (!missing.empty()) {
        // CI installs them (scripts/install-deps.sh); only a developer's machine may lack them.
        ASSERT_EQ(getenv("CI"), nullptr) << "missing: " << missing;
        GTEST_SKIP() << "missing: " << missing;
    }
    Sandbox sandbox;
    const std::filesystem::path machine = sandbox.path() / "machine";
    const std::string winsim = ShellQuoted(WINSIM_PROGRAM);
    ProgramResult made = RunProgram(winsim + " new " + ShellQuoted(machine.string()) + " --from " +
                                    ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ProgramResult plugged = RunOn(machine, winsim + " plug usb 1E3B 9251");
    ASSERT_EQ(plugged.exitCode, 0) << plugged.output;

    // Taken in the run's own folder and kept in the build folder once checked.
    const std::filesystem::path pictures = sandbox.path() / "pictures";
    std::filesystem::create_directories(pictures);
    const ProgramResult run = RunOn(machine, "xvfb-run -a sh " + ShellQuoted(PERSON_RUN_SCRIPT) + " " +
                                                 ShellQuoted(pictures.string()) + " 'Tavik JWL/XN-925' " +
                                                 ShellQuoted(QINST_TOOLS_PROGRAM) + " 925");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("main window: Tavik JWL/XN-925 DVD Encoder Installer\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("box: Tavik JWL/XN-925\n"), std::string::npos) << run.output;

    // PNGs with the windows drawn in them: more colours than an empty screen's one.
    for (const char* picture : {"main-window.png", "complete.png"}) {
        const ProgramResult image =
            RunProgram("identify -format '%m %w %h %k' " + ShellQuoted((pictures / picture).string()));
        ASSERT_EQ(image.exitCode, 0) << picture << ": " << image.output;
        std::string format;
        int width = 0;
        int height = 0;
        int colours = 0;
        std::istringstream(image.output) >> format >> width >> height >> colours;
        EXPECT_EQ(format, "PNG") << picture;
        EXPECT_GT(width, 0) << picture;
        EXPECT_GT(height, 0) << picture;
        EXPECT_GT(colours, 2) << picture << ": " << image.output;
        std::filesystem::create_directories(PERSON_RUN_FOLDER);
        std::filesystem::copy_file(pictures / picture, std::filesystem::path(PERSON_RUN_FOLDER) / picture,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    const ProgramResult drivers = RunOn(machine, winsim + " drivers");
    EXPECT_EQ(drivers.exitCode, 0) << drivers.output;
    EXPECT_NE(drivers.output.find("C:\\Program Files\\Tavikon\\inf\\XN925\\XP\\ntrbda2.inf"), std::string::npos)
        << drivers.output;
    EXPECT_NE(drivers.output.find("system32\\DRIVERS\\ntrbda2.sys (service ntrbda2)"), std::string::npos)
        << drivers.output;
}

} // namespace
