// The bdatune program, run as a user would run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "../support/ts_check.h"
#include "../support/run_program.h"
#include "../support/sandbox.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bdatest {
namespace {

ProgramResult RunBdatune(const std::string& arguments)
{
    return RunProgram(std::string(BDATUNE_PROGRAM) + " " + arguments);
}

TEST(Bdatune, ReportsWhatTheDriverFound)
{
    const ProgramResult result = RunBdatune("");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* line : {"start device: 0x00000000", "EEPROM vendor 1E3B product 9251 release 100 format 2",
                             "board configuration 17, IF1 offset -2 MHz", "demodulator 0 at 14, RF tuner ready",
                             "open filter: 0x00000000"}) {
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    }
}

TEST(Bdatune, ShowsAnEepromVariantAndAFailedOpen)
{
    ProgramResult result = RunBdatune("--eeprom config-below-20 --fault no-demodulator");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("board configuration 12, IF1 offset 0 MHz"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("no demodulator answered"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("open filter: 0x00000000"), std::string::npos) << result.output;
}

TEST(Bdatune, HelpAndBadArguments)
{
    ProgramResult help = RunBdatune("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"usage: bdatune", "tune FREQ_KHZ [--bandwidth N]", "stats", "pids add PID...",
                             "pids remove PID...", "record FILE --seconds N"}) {
        EXPECT_NE(help.output.find(text), std::string::npos) << text;
    }

    const std::pair<const char*, const char*> bad[] = {
        {"--eeprom sideways", "unknown EEPROM variant sideways"},
        {"tune", "tune needs a frequency in kHz"},
        {"tune 474000 --bandwidth x", "tune --bandwidth needs a number of MHz"},
        {"pids", "pids needs add or remove"},
        {"pids add", "pids add needs PIDs"},
        {"record out.ts", "record needs FILE --seconds N"},
        {"record out.ts --seconds 0", "record needs FILE --seconds N"},
        {"scan", "unknown command scan"},
        {"i2c write 0xA0", "i2c write needs an address and bytes"},
        {"i2c read 0xA0 1", "i2c write needs an address and bytes"},
    };
    for (const auto& [arguments, message] : bad) {
        ProgramResult result = RunBdatune(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_NE(result.output.find(message), std::string::npos) << arguments << "\n" << result.output;
    }
}

TEST(Bdatune, TuneReportsLockOnlyOnAChannelOfTheAntenna)
{
    const std::pair<const char*, const char*> cases[] = {
        {"tune 474000 stats", "signal: locked 1 present 1 strength 76 quality 90"},
        {"tune 506000 stats", "signal: locked 0 present 0 strength 37 quality -100"},
        {"tune 690000 --bandwidth 7 stats", "signal: locked 1 present 1 strength 76 quality 90"},
        {"tune 690000 stats", "signal: locked 0 present 0 strength 76 quality -100"},
        {"--bandwidth 7 tune 690000 stats", "signal: locked 1 present 1 strength 76 quality 90"},
    };
    for (const auto& [arguments, line] : cases) {
        ProgramResult result = RunBdatune(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(line), std::string::npos) << arguments << "\n" << result.output;
    }
}

TEST(Bdatune, PidsOutsideThirteenBitsAreRefused)
{
    ProgramResult result = RunBdatune("pids add 0x100 0x2000 stats");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("map 2 PIDs: 0xC000000D"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("signal:"), std::string::npos) << result.output;
}

// Two seconds of the multiplex at 474 MHz through the PID filter: a valid transport stream of the
// mapped PIDs with every continuity counter in order.
TEST(Bdatune, RecordWritesAValidTransportStream)
{
    const Sandbox folder;  // of this run's own, so runs side by side never share the file
    const std::filesystem::path file = folder.path() / "record.ts";
    ProgramResult result =
        RunBdatune("tune 474000 pids add 0 0x100 0x101 0x102 pids remove 0x102 record " + file.string() + " --seconds 2");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("record " + file.string() + ": "), std::string::npos) << result.output;

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % 39480, 0u);
    EXPECT_GT(bytes.size(), 39480u * 5);  // 2 s of 25 pictures a second, about 40 packets each
    const TsReport report = CheckTransportStream(bytes);
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.syncErrors, 0u);
    EXPECT_EQ(report.continuityErrors, 0u);
    EXPECT_EQ(report.badCrcs, 0u);
    EXPECT_EQ(report.programmes.at(1), 0x0100);
    EXPECT_EQ(report.packetsPerPid.count(0x0102), 0u);
    EXPECT_GT(report.packetsPerPid.at(0x0101), 1000u);
}

// Raw bus access as a standard user's program is refused by the driver; the administrator's tool
// (the default) gets it.
TEST(Bdatune, RawI2cWriteNeedsAnAdministrator)
{
    ProgramResult user = RunBdatune("--as-user i2c write 0xA0 0x00 0x5A");
    EXPECT_EQ(user.exitCode, 1) << user.output;
    EXPECT_NE(user.output.find("i2c write 2 bytes to A0: 0xC0000061 STATUS_PRIVILEGE_NOT_HELD"), std::string::npos)
        << user.output;

    ProgramResult admin = RunBdatune("i2c write 0xA0 0x00 0x5A");
    EXPECT_EQ(admin.exitCode, 0) << admin.output;
    EXPECT_NE(admin.output.find("i2c write 2 bytes to A0: 0x00000000"), std::string::npos) << admin.output;
}

TEST(Bdatune, ValuesTheHardwareCannotTakeFailClearly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"tune 474000 --bandwidth 99", "bandwidth 99 MHz refused: the driver takes 5 to 8 MHz"},
        {"tune 3000000", "3000000 kHz refused: the tuner reaches 47000 to 862000 kHz"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramResult result = RunBdatune(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find("0xC000000D STATUS_INVALID_PARAMETER"), std::string::npos) << result.output;
    }
}

TEST(Bdatune, ARecordThatCannotBeWrittenFails)
{
    ProgramResult result = RunBdatune("tune 474000 record /dev/full --seconds 1");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("record: writing /dev/full failed"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("record /dev/full: "), std::string::npos) << result.output;
}

}  // namespace
}  // namespace bdatest
