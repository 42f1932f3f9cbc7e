// A host folder of a test's own, removed with it, and what lies in it outside a machine's drive:
// the tests that feed hostile paths to the simulated machine check that nothing lands there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// The files and folders below `root` that are neither `inside` (or below it) nor one of the folders
// that lead to it, nor one of `expected` (paths relative to `root`, with "/").
inline std::vector<std::string> HostEntriesOutside(const std::filesystem::path& root, const std::filesystem::path& inside,
                                                   const std::vector<std::string>& expected = {})
{
    namespace fs = std::filesystem;
    const std::string inside_text = inside.lexically_relative(root).generic_string();
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string text = it->path().lexically_relative(root).generic_string();
        if (text == inside_text || text.rfind(inside_text + "/", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        const bool leads_to = inside_text.rfind(text + "/", 0) == 0;
        bool listed = false;
        for (const std::string& name : expected)
            listed = listed || name == text;
        if (!leads_to && !listed)
            found.push_back(text);
    }
    return found;
}

// What a machine keeps in its folder `name` (relative to the root) besides its drive: its saved state,
// its debugger output, and while a program holds it the lock and the socket changes come in through.
inline std::vector<std::string> MachineFolderFiles(const std::string& name)
{
    std::vector<std::string> files;
    for (const char* file : {"machine.json", "registry.json", "debug.log", "machine.lock", "machine.sock"})
        files.push_back(name + "/" + file);
    return files;
}

class Sandbox {
public:
    Sandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qinst-sandbox-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a sandbox folder");
        path_ = pattern;
    }
    ~Sandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::vector<std::string> EntriesOutside(const std::filesystem::path& inside,
                                            const std::vector<std::string>& expected = {}) const;

private:
    std::filesystem::path path_;
};

inline std::vector<std::string> Sandbox::EntriesOutside(const std::filesystem::path& inside,
                                                        const std::vector<std::string>& expected) const
{
    return HostEntriesOutside(path_, inside, expected);
}
