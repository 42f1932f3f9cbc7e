// Runs the built winsim program on machine folders in a temporary folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"

// Builds a shell command line from an argument list, runs winsim with it and gives back its exit
// code and both output streams as a Result. The Winsim fixture owns dir_, a folder made afresh for
// each test, which holds the machines and the files that the shell redirects output into. Run and
// RunHonouringFileModes both build through Command and read back through Finished, so each run
// overwrites the output files of the one before.
struct Result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Reads the bytes as they are, without changing line ends. A file that is missing or empty gives
// an empty string, not an error.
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
        // A parameterised test's name holds a slash, as in `.../xp32`, so more than one level may
        // have to be made.
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs winsim with the arguments; `machine_env` becomes WINSIM_MACHINE (unset when empty).
    Result Run(const std::vector<std::string>& args, const std::string& machine_env = "")
    {
        return Finished(std::system(Command(args, machine_env).c_str()));
    }

    // Runs winsim as Run does, in a process for which file modes hold: root's capabilities that pass
    // over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are dropped from its bounding set before the
    // start. Nullopt when they cannot be dropped.
    std::optional<Result> RunHonouringFileModes(const std::vector<std::string>& args, const std::string& machine_env = "")
    {
        const std::string command = Command(args, machine_env);
        const pid_t child = ::fork();
        if (child == 0) {
            // The bounding set limits what root gets back at the exec below, so the shell and
            // winsim run without the two capabilities while the test process keeps its own.
            if (::geteuid() == 0 && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                     ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                ::_exit(kCannotDrop);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        if (child < 0 || ::waitpid(child, &status, 0) != child ||
            (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop))
            return std::nullopt;
        return Finished(status);
    }

    std::string Folder(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;

private:
    static constexpr int kCannotDrop = 125;

    std::string Command(const std::vector<std::string>& args, const std::string& machine_env) const
    {
        // `env -u` keeps a WINSIM_MACHINE from the caller's own environment out of the run.
        std::string command = machine_env.empty() ? "env -u WINSIM_MACHINE " : "env WINSIM_MACHINE=" + ShellQuoted(machine_env) + " ";
        command += ShellQuoted(WINSIM_PROGRAM);
        for (const std::string& arg : args)
            command += " " + ShellQuoted(arg);
        return command + " >" + ShellQuoted((dir_ / "out.txt").string()) + " 2>" + ShellQuoted((dir_ / "err.txt").string());
    }

    Result Finished(int status) const
    {
        Result result;
        // A process ended by a signal gives -1, which no exit code can equal.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadHostFile(dir_ / "out.txt");
        result.err = ReadHostFile(dir_ / "err.txt");
        return result;
    }
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

