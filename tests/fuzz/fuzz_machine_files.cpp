// Any bytes as a machine folder's state (the whole of machine.json, or the registry in it; the first
// byte says which) or as a machine description: a machine that opens or builds is usable, and one
// that does not is refused with MachineError, DescriptionError or std::invalid_argument, never a
// crash. Inputs go up to 1 MB, deep enough to nest past any limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <winsim/builder.h>

#include "description.h"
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
        winsim::MachineBuilder("vista64").at(folder).usb_device(tuner).build();
        std::ifstream in(folder / "machine.json", std::ios::binary);
        good = std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The good machine.json with `registry` in place of its registry (its last member).
    std::string WithRegistry(const std::string& registry) const
    {
        return good.substr(0, good.rfind("\"registry\":")) + "\"registry\":" + registry + "}";
    }
    std::shared_ptr<winsim::Machine> machine;  // owns the temporary folder
    fs::path folder;
    std::string good;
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
        if (data[0] % 3 == 2) {
            Write(saved.folder.parent_path() / "description.json", bytes);
            std::shared_ptr<winsim::Machine> built =
                winsim_tool::builder_from_description(saved.folder.parent_path() / "description.json").build();
            built->devices().nodes();
            return 0;
        }
        Write(saved.folder / "machine.json", data[0] % 3 == 0 ? bytes : saved.WithRegistry(bytes));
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
