// Any bytes as an INF file, read for every OS code that picks its own model
// section, and as one model line.

#include <cstddef>
#include <cstdint>
#include <string>

#include <winsim/builder.h>

#include "Ostools.h"
#include "PerInfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = winsim::MachineBuilder("xp32").folder("C:\\Fuzz").make_current();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    machine->files().write("C:\\Fuzz\\x.inf", bytes);
    machine->log().clear();

    for (int osCode : {OsWinXP32, OsWinXP64, OsOther}) {
        PerInfFile inf(osCode, "C:\\Fuzz\\x.inf", "VID_1234&PID_5678&MI_00", "");
        for (const HARDWARE_ID& id : inf.GetHardwareIds()) {
            inf.MatchesFilter(&id);
        }
    }
    HARDWARE_ID id;
    PerInfFile::ParseHardwareIdLine(bytes, &id);
    return 0;
}
