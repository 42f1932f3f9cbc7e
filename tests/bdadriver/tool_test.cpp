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
        {"record out.ts", "record needs FILE --seconds N (1 to 3600)"},
        {"record out.ts --seconds 0", "record needs FILE --seconds N (1 to 3600)"},
        {"scan", "unknown command scan"},
        {"i2c write 0xA0", "i2c write needs an address and bytes"},
        {"i2c read 0xA0 1", "i2c write needs an address and bytes"},
    };
    for (const auto& [arguments, message] : bad) {
        ProgramResult result = RunBdatune(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        // One line that says what is wrong, and where to look.
        EXPECT_EQ(result.output, std::string("bdatune: ") + message + "\nTry 'bdatune --help'.\n") << arguments;
    }
}

// A tune succeeds with a lock only; without one the program names the frequency asked for, says why
// and exits 1, before any later command.
TEST(Bdatune, TuneReportsLockOnlyOnAChannelOfTheAntenna)
{
    struct Case {
        const char* arguments;
        int exitCode;
        const char* line;
    };
    const Case cases[] = {
        {"tune 474000 stats", 0, "signal: locked yes, present yes, strength 76 %, quality 90 %, bit errors 50"},
        {"tune 690000 --bandwidth 7 stats", 0, "signal: locked yes, present yes, strength 76 %, quality 90 %"},
        {"--bandwidth 7 tune 690000 stats", 0, "locked at 690000 kHz, 7 MHz"},
        {"tune 506000 stats", 1,
         "bdatune: no lock at 506000 kHz: no DVB-T signal with a bandwidth of 8 MHz there (the antenna carries "
         "474000 kHz (8 MHz), 522000 kHz (8 MHz), 690000 kHz (7 MHz))"},
        {"tune 858000 record /dev/null --seconds 1", 1, "bdatune: no lock at 858000 kHz: no DVB-T signal"},
        {"tune 690000 stats", 1, "bdatune: no lock at 690000 kHz: no DVB-T signal with a bandwidth of 8 MHz there"},
        {"tune 522000 --bandwidth 7", 1, "bdatune: no lock at 522000 kHz: no DVB-T signal with a bandwidth of 7 MHz"},
    };
    for (const Case& c : cases) {
        ProgramResult result = RunBdatune(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.line), std::string::npos) << c.arguments << "\n" << result.output;
        if (c.exitCode != 0) {
            EXPECT_EQ(result.output.find("signal:"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("record "), std::string::npos) << result.output;
        }
    }
}

// The statistics say what they mean: the flags as yes or no, strength and quality in percent, the
// quality's scale; without lock the quality is none.
TEST(Bdatune, StatisticsCarryUnitsAndMeaning)
{
    ProgramResult result = RunBdatune("stats");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("signal: locked no, present no, strength 37 %, quality none"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("quality: from the bit error count, 100 % for up to 10"), std::string::npos)
        << result.output;
}

// A record that gets no packets fails and says why: nothing tuned, or PIDs that carry too little.
TEST(Bdatune, ARecordWithoutPacketsFailsAndSaysWhy)
{
    const Sandbox folder;
    const std::string file = (folder.path() / "record.ts").string();
    const std::pair<std::string, std::string> cases[] = {
        {"record " + file + " --seconds 1",
         "record: no packets in 1 s: no lock at 570000 kHz (tune a channel first: tune FREQ_KHZ)"},
        {"tune 474000 pids add 0x11 record " + file + " --seconds 1",
         "record: no packets in 1 s: locked at 474000 kHz, but the mapped PIDs did not fill one frame"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramResult result = RunBdatune(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << arguments << "\n" << result.output;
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
// mapped PIDs with every continuity counter in order, ending on a whole picture.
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
    EXPECT_EQ(bytes.size() % 188, 0u);
    EXPECT_GT(bytes.size(), 39480u * 5);  // 2 s of 25 pictures a second, about 40 packets each
    const TsReport report = CheckTransportStream(bytes);
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.syncErrors, 0u);
    EXPECT_EQ(report.continuityErrors, 0u);
    EXPECT_EQ(report.badCrcs, 0u);
    EXPECT_EQ(report.programmes.at(1), 0x0100);
    EXPECT_EQ(report.unitsCutOff, 0u);  // the recording ends behind a whole picture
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

// A file that cannot be written fails the record with the system's reason.
TEST(Bdatune, ARecordThatCannotBeWrittenFails)
{
    const Sandbox folder;
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/full", "record: writing /dev/full failed after 0 bytes: No space left on device"},
        {(folder.path() / "missing" / "record.ts").string(),
         "record: cannot write " + (folder.path() / "missing" / "record.ts").string() + ": No such file or directory"},
    };
    for (const auto& [file, message] : cases) {
        ProgramResult result = RunBdatune("tune 474000 pids add 0x101 record " + file + " --seconds 1");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("record " + file + ": "), std::string::npos) << result.output;
    }
}

}  // namespace
}  // namespace bdatest
