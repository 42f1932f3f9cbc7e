// For targets whose input may be as large as what the program reads (1 MB): libFuzzer's default
// length is set from the seed corpus, far too short to nest past the readers' depth limits.
#pragma once

#include <string>
#include <vector>

// Puts -max_len=1048576 first on the fuzzer's command line unless it names a -max_len of its own.
// Called from LLVMFuzzerInitialize.
inline void DefaultToMegabyteInputs(int* argc, char*** argv)
{
    static std::vector<char*> arguments((*argv), (*argv) + *argc);
    static char max_len[] = "-max_len=1048576";
    for (int i = 1; i < *argc; ++i) {
        if (std::string((*argv)[i]).rfind("-max_len=", 0) == 0) {
            return;
        }
    }
    arguments.insert(arguments.begin() + 1, max_len);
    *argc = int(arguments.size());
    arguments.push_back(nullptr);
    *argv = arguments.data();
}
