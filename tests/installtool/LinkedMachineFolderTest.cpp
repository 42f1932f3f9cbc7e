// qInst_Tools installing on a machine folder where links, a hard link or a special file were planted
// to lead its writes outside: the install writes nothing through them, says why and exits 1, and
// the machine's saved state stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files below a folder, each with its size.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            entries.push_back(entry.path().lexically_relative(folder).string() + " " +
                              std::to_string(entry.file_size()));
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct Plant {
    const char* label;
    // Plants into the machine folder `m`, pointing into `outside`.
    std::function<void(const fs::path& m, const fs::path& outside)> plant;
    const char* message;
    bool opens;  // the machine opens: the install runs and fails; else the program stops at the start
};

void PrintTo(const Plant& c, std::ostream* out) { *out << c.label; }

class LinkedMachineFolderTest : public ::testing::TestWithParam<Plant> {
protected:
    Sandbox sandbox_;
};

TEST_P(LinkedMachineFolderTest, TheInstallWritesNothingThroughItAndFails)
{
    const Plant& c = GetParam();
    const fs::path machine = sandbox_.path() / "machine";
    const fs::path outside = sandbox_.path() / "outside";
    const std::string environment =
        "env WINSIM_MACHINE=" + ShellQuoted(machine.string()) + " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 ";
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine.string()) + " --from " +
                         ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"))
                  .exitCode,
              0);
    ASSERT_EQ(RunProgram(environment + ShellQuoted(WINSIM_PROGRAM) + " plug usb 1E3B 9251").exitCode, 0);
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "the outside file";
    const std::string saved = ReadFile(machine / "machine.json");
    c.plant(machine, outside);

    const std::vector<std::string> planted = Entries(outside);
    const ProgramResult run =
        RunProgram(environment + "timeout 120 " + ShellQuoted(QINST_TOOLS_PROGRAM) + " 1 925 /s");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;

    EXPECT_EQ(ReadFile(outside / "victim"), "the outside file");
    EXPECT_EQ(Entries(outside), planted);
    if (c.opens) {
        const ProgramResult found = RunProgram(environment + ShellQuoted(WINSIM_PROGRAM) + " find");
        EXPECT_EQ(found.exitCode, 0) << found.output;
        EXPECT_NE(found.output.find("USB\\VID_1E3B&PID_9251"), std::string::npos) << found.output;
    } else {
        const bool moved = fs::is_fifo(machine / "machine.json");
        EXPECT_EQ(ReadFile(machine / (moved ? "saved.json" : "machine.json")), saved);
    }
}

const fs::path kDriverFile = fs::path("drive_c") / "WINDOWS" / "system32" / "drivers" / "ntrbda2.sys";

INSTANTIATE_TEST_SUITE_P(
    Plants, LinkedMachineFolderTest,
    ::testing::Values(
        Plant{"DriveLinkedOutside",
              [](const fs::path& m, const fs::path& outside) {
                  fs::rename(m / "drive_c", outside / "drive");
                  fs::create_directory_symlink(outside / "drive", m / "drive_c");
              },
              "drive_c' is a symbolic link", false},
        Plant{"DriverFileHardLinkedOutside",
              [](const fs::path& m, const fs::path& outside) {
                  fs::create_hard_link(outside / "victim", m / kDriverFile);
              },
              "ntrbda2.sys': a file with other hard links", true},
        Plant{"LockLinkedOutside",
              [](const fs::path& m, const fs::path& outside) {
                  fs::remove(m / "machine.lock");
                  fs::create_symlink(outside / "victim", m / "machine.lock");
              },
              "machine.lock': a symbolic link", false},
        Plant{"LogLinkedOutside",
              [](const fs::path& m, const fs::path& outside) {
                  fs::remove(m / "debug.log");
                  fs::create_symlink(outside / "victim", m / "debug.log");
              },
              "debug.log': a symbolic link", false},
        Plant{"ModuleCopiesLinkedOutside",
              [](const fs::path& m, const fs::path& outside) {
                  fs::create_directory(outside / "copies");
                  fs::create_directory_symlink(outside / "copies", m / "loaded-modules");
              },
              "loaded-modules' is a symbolic link", false},
        Plant{"StateIsAFifo",
              [](const fs::path& m, const fs::path&) {
                  fs::rename(m / "machine.json", m / "saved.json");
                  ::mkfifo((m / "machine.json").c_str(), 0600);
              },
              "machine.json': not a regular file", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
