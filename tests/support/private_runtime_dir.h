// Qt wants a runtime folder of the user's own (XDG_RUNTIME_DIR, mode 0700) and warns on every run
// without one. A test program gives itself, and the programs it starts, a private one of its own,
// removed when the program ends, also through exit(), but not by a child forked from it (a death
// test's).
//
//   int main() { static const PrivateRuntimeDir runtimeDir; ... }
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class PrivateRuntimeDir {
public:
    PrivateRuntimeDir()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "qt-runtime-XXXXXX").string();
        if (mkdtemp(folder.data()) != nullptr) {  // mode 0700
            path_ = folder;
            owner_ = getpid();
            setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
        }
    }
    ~PrivateRuntimeDir()
    {
        std::error_code ignored;
        if (!path_.empty() && getpid() == owner_)
            std::filesystem::remove_all(path_, ignored);
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

private:
    std::string path_;
    pid_t owner_ = 0;
};
