// Any bytes as winsim's command line, one argument per NUL-separated part, run on a machine copied
// into a folder of its own for each run, which is the working folder too: every command line ends
// with exit code 0, 1 or 2, never a crash. Arguments that could reach outside that folder (a "/"
// or "..") are left out, and so is "run", which starts the machine's programs.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <winsim/builder.h>

#include "commands.h"
#include "fuzz_tuner.h"

namespace fs = std::filesystem;

namespace {

// A saved machine with a plugged tuner, and the folder each run works in.
struct Template {
    Template()
    {
        owner = winsim::MachineBuilder("xp32").build();
        machine = owner->folder() / "template";
        winsim::MachineBuilder("xp32").at(machine).usb_device(FuzzTuner()).build()->save();
        run = owner->folder() / "run";
        home = fs::current_path();
        if (::unsetenv("WINSIM_MACHINE") != 0) {
            std::abort();
        }
    }
    std::shared_ptr<winsim::Machine> owner;  // owns the temporary folder
    fs::path machine;
    fs::path run;
    fs::path home;  // the fuzzer's working folder, where its corpus is
};

bool StaysInFolder(const std::string& arg)
{
    return arg.find('/') == std::string::npos && arg != ".." && arg != "run";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Template saved;
    std::vector<std::string> args = {"--machine", "m"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        if (!StaysInFolder(args.back())) {
            return -1;  // not added to the corpus
        }
        start = end + 1;
    }
    fs::remove_all(saved.run);
    fs::create_directories(saved.run);
    fs::copy(saved.machine, saved.run / "m", fs::copy_options::recursive);
    if (::chdir(saved.run.c_str()) != 0) {
        std::abort();
    }
    std::ostringstream output;
    std::streambuf* const out = std::cout.rdbuf(output.rdbuf());
    std::streambuf* const errors = std::cerr.rdbuf(output.rdbuf());
    int code = 1;
    try {
        code = winsim_tool::run_command_line(args);
    } catch (const std::exception&) {
        // winsim's main reports these with exit code 1
    }
    std::cout.rdbuf(out);
    std::cerr.rdbuf(errors);
    if (::chdir(saved.home.c_str()) != 0 || code < 0 || code > 2) {
        std::abort();
    }
    return 0;
}
