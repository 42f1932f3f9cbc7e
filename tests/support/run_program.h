// Runs a command line through the shell and gives its exit code and its output (stdout and stderr).
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

// The text as one word of a shell command line.
inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline ProgramResult RunProgram(const std::string& commandLine)
{
    ProgramResult result;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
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
