// Any bytes as bdatune's command line, one argument per NUL-separated part: a command line that is
// taken gives only commands bdatune runs, with the values they allow; one that is refused says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"

namespace {

// Aborts instead of using assert, so the check also works with NDEBUG defined, and the fuzzer sees
// the abort as a crash.
void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A name not listed here ends in the last branch and aborts, so a command added to the parser
// needs its own branch.
void CheckCommand(const bdatune::Command& command)
{
    if (command.name == "tune") {
        Require(command.bandwidthMHz >= 0);
    } else if (command.name == "pids-add" || command.name == "pids-remove") {
        Require(!command.pids.empty());
    } else if (command.name == "i2c-write") {
        Require(!command.bytes.empty());
    } else if (command.name == "record") {
        Require(command.seconds >= 1 && command.seconds <= 3600);
    } else {
        Require(command.name == "stats");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the variable is removed once per process, before the first parse; a value from
    // the environment could otherwise affect the result.
    static const bool unset = ::unsetenv("WINSIM_MACHINE") == 0;
    Require(unset);
    std::vector<std::string> args;
    std::string text(reinterpret_cast<const char*>(data), size);
    // The <= keeps empty parts: no input gives one empty argument, and a trailing NUL adds one at
    // the end.
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::ostringstream errors;
    std::streambuf* const stderrBuffer = std::cerr.rdbuf(errors.rdbuf());
    bdatune::Options options;
    bool help = false;
    const bool taken = bdatune::ParseArguments(args, options, help);
    // Must be put back before errors goes out of scope, or std::cerr would keep a dangling buffer.
    std::cerr.rdbuf(stderrBuffer);
    if (!taken) {
        Require(!errors.str().empty());
        return 0;
    }
    // A machine and an explicitly chosen adapter exclude each other.
    Require(options.machine.empty() || !options.explicitAdapter);
    for (const bdatune::Command& command : options.commands) {
        CheckCommand(command);
    }
    return 0;
}
