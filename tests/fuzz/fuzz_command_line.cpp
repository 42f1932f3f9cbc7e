// Any bytes as the install tool's command line: split, flags and device id read, tokens listed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <winsim/machine.h>

#include "CmdLineParam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CmdLineParam::Parse(std::string(reinterpret_cast<const char*>(data), size));
    const int count = CmdLineParam::GetTokenCount();
    if (count < 0 || count > CmdLineParam::MaxTokens) {
        std::abort();
    }
    for (int i = 0; i <= count; ++i) {
        CmdLineParam::GetToken(i);
    }
    const int device = CmdLineParam::GetDeviceId();
    if (device != 0 && (device < 100 || device > 4999)) {
        std::abort();
    }
    CmdLineParam::HasTokens();
    CmdLineParam::IsAutoInstall();
    CmdLineParam::IsAutoUninstall();
    CmdLineParam::IsFromInstallShield();
    CmdLineParam::IsSilent();
    CmdLineParam::IsUninstallButtonDisabled();
    winsim::current_machine().log().clear();  // the parse's debugger lines, kept in memory, add up over millions of runs
    return 0;
}
