// Runs the built winsim program on machine folders in a temporary folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"

struct Result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadHostFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Winsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("winsim-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs winsim with the arguments; `machine_env` becomes WINSIM_MACHINE (unset when empty).
    Result Run(const std::vector<std::string>& args, const std::string& machine_env = "")
    {
        std::string command = machine_env.empty() ? "env -u WINSIM_MACHINE " : "env WINSIM_MACHINE=" + ShellQuoted(machine_env) + " ";
        command += ShellQuoted(WINSIM_PROGRAM);
        for (const std::string& arg : args)
            command += " " + ShellQuoted(arg);
        command += " >" + ShellQuoted((dir_ / "out.txt").string()) + " 2>" + ShellQuoted((dir_ / "err.txt").string());
        int status = std::system(command.c_str());
        Result result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadHostFile(dir_ / "out.txt");
        result.err = ReadHostFile(dir_ / "err.txt");
        return result;
    }

    std::string Folder(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

