#pragma once
// The repository's sample settings and INF files, for tests that lay them on a
// machine.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <winsim/builder.h>

// The tool's folder on the sample machines.
inline const std::string ProgramFolder = "C:\\Program Files\\Tavikon\\";

inline std::filesystem::path SamplesFolder()
{
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "samples";
}

// The bytes of a sample file; `relative` uses "/".
inline std::string SampleBytes(const std::string& relative)
{
    std::ifstream file(SamplesFolder() / relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A machine whose tool folder holds drvInstall.ini and the inf folder of the samples.
inline winsim::MachineBuilder SampleMachine(std::string_view osPreset = "xp32")
{
    winsim::MachineBuilder builder(osPreset);
    builder.program(ProgramFolder + "qInst_Tools.exe");
    builder.file(ProgramFolder + "drvInstall.ini", SampleBytes("drvInstall.ini"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SamplesFolder() / "inf")) {
        if (entry.is_regular_file()) {
            std::string relative = std::filesystem::relative(entry.path(), SamplesFolder()).string();
            std::string windows;
            for (char c : relative) {
                windows += c == '/' ? '\\' : c;
            }
            builder.file(ProgramFolder + windows, SampleBytes(relative));
        }
    }
    return builder;
}
