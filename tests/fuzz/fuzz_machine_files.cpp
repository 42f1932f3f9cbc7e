// Any bytes as a machine folder's state (the whole of machine.json, the registry in it, or a run of
// registry keys in a file of its own; the first byte says which) or as a machine description: a
// machine that opens or builds is usable, and one that does not is refused with MachineError,
// DescriptionError or std::invalid_argument, never a crash. Inputs go up to 1 MB, deep enough to
// nest past any limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <winsim/builder.h>

#include "description.h"
#include "model/registry_json.h"
#include "fuzz_max_len.h"

namespace fs = std::filesystem;

namespace {

// A saved machine to break: its good files are kept beside the folder.
struct Template {
    Template()
    {
        winsim::UsbDevice tuner;
        tuner.vendor = 0x1234;
        tuner.product = 0x5678;
        machine = winsim::MachineBuilder("xp32").usb_device(tuner).build();
        folder = machine->folder() / "saved";
        auto saved = winsim::MachineBuilder("vista64").at(folder).usb_device(tuner).build();
        // Enough keys below one key for runs of their own.
        const auto big = saved->registry().create(kBig);
        for (int i = 0; i < 1500; ++i)
            saved->registry().create_subkey(big, "Key" + std::to_string(i));
        saved->save();
        saved.reset();
        std::ifstream in(folder / "machine.json", std::ios::binary);
        good = std::string(std::istreambuf_iterator<char>(in), {});
        const size_t file = good.find("\"file\": \"") + 9;
        first_run = good.substr(file, good.find('"', file) - file);
    }
    // The good machine.json with `registry` in place of its registry (its last member).
    std::string WithRegistry(const std::string& registry) const
    {
        return good.substr(0, good.rfind("\"registry\":")) + "\"registry\":" + registry + "}";
    }
    // The good machine.json naming `run` in place of the file of its first run.
    std::string WithRun(const std::string& run) const
    {
        std::string text = good;
        return text.replace(text.find(first_run), first_run.size(), run);
    }
    static constexpr const char* kBig = "HKLM\\SOFTWARE\\Big";
    std::shared_ptr<winsim::Machine> machine;  // owns the temporary folder
    fs::path folder;
    std::string good;
    std::string first_run;  // the file of the first run of keys that machine.json names
};

void Write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    DefaultToMegabyteInputs(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Template saved;
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] % 4 == 3) {
            // A run of keys under its own name, so it is read, not refused for its name.
            const std::string run = winsim::part_file_name(bytes);
            struct RemoveNew {
                ~RemoveNew()
                {
                    if (!file.empty())
                        fs::remove(file);
                }
                fs::path file;
            } remove_new{fs::exists(saved.folder / run) ? fs::path() : saved.folder / run};
            Write(saved.folder / run, bytes);
            Write(saved.folder / "machine.json", saved.WithRun(run));
            std::shared_ptr<winsim::Machine> opened = winsim::Machine::open(saved.folder);
            opened->registry().open(Template::kBig)->subkeys.size();
            return 0;
        }
        if (data[0] % 4 == 2) {
            Write(saved.folder.parent_path() / "description.json", bytes);
            std::shared_ptr<winsim::Machine> built =
                winsim_tool::builder_from_description(saved.folder.parent_path() / "description.json").build();
            built->devices().nodes();
            return 0;
        }
        Write(saved.folder / "machine.json", data[0] % 4 == 0 ? bytes : saved.WithRegistry(bytes));
        std::shared_ptr<winsim::Machine> opened = winsim::Machine::open(saved.folder);
        auto guard = opened->lock();
        opened->devices().unplug(*opened, "USB\\VID_1234&PID_5678\\5&1D0E5E4A&0&1");
        opened->devices().reenumerate(*opened, opened->devices().root());
        opened->files().list("C:\\");
        opened->folders();
    } catch (const winsim::MachineError&) {
    } catch (const winsim_tool::DescriptionError&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
