// Any bytes as an INF file for the simulated SetupAPI: parsed, its models listed for 32-bit and
// 64-bit Windows, and the driver installed from it on a plugged device, which must keep every file
// it writes on the machine's drive.

#include <cstddef>
#include <cstdint>
#include <string>

#include <winsim/builder.h>

#include "fuzz_tuner.h"
#include "model/inf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine =
        winsim::MachineBuilder("xp32").file("C:\\Pkg\\tuner.sys", "driver").usb_device(FuzzTuner()).make_current();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto inf = winsim::InfFile::parse(bytes)) {
        winsim::inf_models(*inf, winsim::os_preset("xp32"));
        winsim::inf_models(*inf, winsim::os_preset("vista64"));
    }

    auto guard = machine->lock();
    machine->files().write("C:\\Pkg\\tuner.inf", bytes);
    winsim::Devices& devices = machine->devices();
    const DEVINST tuner = devices.find("USB\\VID_1234&PID_5678\\F1")->handle;
    devices.install_driver_from(*machine, tuner, "C:\\Pkg\\tuner.inf");
    devices.remove(*machine, tuner);
    for (const std::string& name : winsim::oem_infs(*machine)) {
        winsim::uninstall_oem_inf(*machine, name, true);
    }
    devices.reenumerate(*machine, devices.root());
    machine->log().clear();
    machine->devices().clear_events();
    return 0;
}
