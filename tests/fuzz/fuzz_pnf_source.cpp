// Any bytes as the PNF beside an INF of the driver store (its source line says where the package
// was copied from): the store is listed and a device's driver installed from the store INF, which
// takes the package's files from that folder.

#include <cstddef>
#include <cstdint>
#include <string>

#include <winsim/builder.h>

#include "fuzz_tuner.h"

const char kInf[] =
    "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=Media\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider=Fuzz\r\nDriverVer=01/02/2007,1.0.0.1\r\n"
    "[Manufacturer]\r\nFuzz=Models\r\n[Models]\r\nTuner=Tuner.Install,USB\\VID_1234&PID_5678\r\n"
    "[DestinationDirs]\r\nDefaultDestDir=12\r\n"
    "[Tuner.Install]\r\nCopyFiles=Tuner.Files\r\n[Tuner.Files]\r\ntuner.sys\r\n"
    "[Tuner.Install.Services]\r\nAddService=tuner,0x00000002,Tuner.Service\r\n"
    "[Tuner.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\nServiceBinary=%12%\\tuner.sys\r\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = [] {
        auto built = winsim::MachineBuilder("xp32")
                         .file("C:\\Pkg\\tuner.inf", kInf)
                         .file("C:\\Pkg\\tuner.sys", "driver")
                         .file("C:\\Other\\tuner.sys", "other driver")
                         .usb_device(FuzzTuner())
                         .make_current();
        auto guard = built->lock();
        winsim::copy_oem_inf(*built, "C:\\Pkg\\tuner.inf", 0);
        return built;
    }();
    const std::string store = machine->folders().inf + "\\oem0.inf";
    auto guard = machine->lock();
    machine->files().write(machine->folders().inf + "\\oem0.pnf", std::string(reinterpret_cast<const char*>(data), size));
    winsim::driver_packages(*machine);
    winsim::Devices& devices = machine->devices();
    const DEVINST tuner = devices.find("USB\\VID_1234&PID_5678\\F1")->handle;
    devices.install_driver_from(*machine, tuner, store);
    devices.remove(*machine, tuner);
    devices.reenumerate(*machine, devices.root());
    machine->log().clear();
    devices.clear_events();
    return 0;
}
