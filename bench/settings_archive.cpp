// Loading and saving the settings database archive of 200 settings with TavikDbFile, against unzip and
// zip doing the same work on the same archive (bench/reference/settings_archive.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <vcl/Classes.h>
#include <winsim/builder.h>

#include "BenchReport.h"
#include "HwSettingIO.h"
#include "ParamId.h"
#include "ProductTable.h"
#include "SettingDbArchive.h"
#include "SettingDbPassword.h"
#include "TavikDbFile.h"

namespace {

const char ProgramPath[] = "C:\\Tools\\qInst_Tools.exe";
const char ArchivePath[] = "C:\\Tools\\qSettingDb._bin";
const char MemberName[] = "qSettingDb.ini";
constexpr int SettingCount = 200;
constexpr int Rounds = 11;

// 200 settings spread over the built-in products (so loading adds no default of its own), each with a
// few values of its own, as the member text of the archive.
std::string DatabaseText()
{
    TStringList lines;
    for (int i = 0; i < SettingCount; ++i) {
        const int product = BuiltInProductIds[i % BuiltInProductIds.size()];
        HwSettingIO setting(product, product);
        const std::string name = "Setting " + std::to_string(i);
        setting.SetString(ParamId::UiCaption, ("Caption of " + name).c_str());
        setting.SetString(ParamId::hwVidPidDescription, ("1E3B" + std::to_string(1000 + i)).c_str());
        setting.SetInt(ParamId::VideoWinWidth, 320 + i);
        lines.Add("[" + name + "]");
        setting.SaveToLines(&lines);
    }
    return lines.Text();
}

void WriteHostFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main()
{
    bench::run_on_one_core();
    auto machine = winsim::MachineBuilder("xp32").program(ProgramPath).make_current();
    const std::string password = DefaultSettingDbPassword;
    machine->files().write(ArchivePath, WriteArchiveMember({}, MemberName, DatabaseText(), password));

    double bestLoad = std::numeric_limits<double>::infinity();
    const double ours = bench::best_seconds(Rounds, [&] {
        const auto start = std::chrono::steady_clock::now();
        TavikDbFile db(password);
        bestLoad = std::min(bestLoad, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        db.Save();
    });
    std::printf("settings archive: best load %.1f us per setting\n", bestLoad * 1e6 / SettingCount);

    // What was saved loads again whole.
    size_t loaded = 0;
    const TavikDbFile reloaded(password);
    for (const auto& [product, settings] : reloaded.GetAllProducts()) {
        loaded += settings.size();
    }
    if (loaded != SettingCount) {
        std::fprintf(stderr, "settings archive: %zu settings came back of %d\n", loaded, SettingCount);
        return 1;
    }

    // The reference works on a host copy of the archive that our save wrote.
    const std::filesystem::path folder = bench::make_temporary_folder("bench-settings-archive");
    WriteHostFile(folder / "qSettingDb._bin", machine->files().read(ArchivePath).value_or(""));
    double reference = 0;
    try {
        reference = bench::reference_seconds("python3 " + bench::reference_script("settings_archive.py") + " '" +
                                             folder.string() + "' " + MemberName + " " + password + " " +
                                             std::to_string(Rounds));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    const bool met = bench::compare("settings archive load + save, 200 settings", ours, "unzip -p + zip -1",
                                    reference, 2.0);
    return met ? 0 : 1;
}
