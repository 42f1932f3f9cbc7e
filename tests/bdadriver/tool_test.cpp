// The bdatune program, run as a user would run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace bdatest {
namespace {

struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

ProgramResult RunBdatune(const std::string& arguments)
{
    ProgramResult result;
    const std::string command = std::string(BDATUNE_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t length = 0;
    while ((length = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, length);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Bdatune, ReportsWhatTheDriverFound)
{
    const ProgramResult result = RunBdatune("");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* line : {"start device: 0x00000000", "EEPROM vendor 1209 product 0001 release 100 format 2",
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
    EXPECT_NE(help.output.find("usage: bdatune"), std::string::npos);

    ProgramResult bad = RunBdatune("--eeprom sideways");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown EEPROM variant sideways"), std::string::npos);
}

}  // namespace
}  // namespace bdatest
