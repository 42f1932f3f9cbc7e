#pragma once
// Services and program files for the machines of the library tests.

#include <string>
#include <utility>
#include <vector>

#include <winsim/programs.h>
#include <winsim/services.h>

// A service of the given run state; stops and starts take pendingMs.
inline winsim::ServiceSpec Service(std::string name, DWORD state = SERVICE_STOPPED,
                                   std::vector<std::string> dependsOn = {}, DWORD pendingMs = 0,
                                   DWORD waitHintMs = 0, bool acceptsStop = true)
{
    winsim::ServiceSpec spec;
    spec.name = std::move(name);
    spec.image_path = "system32\\drivers\\" + spec.name + ".sys";
    spec.depends_on = std::move(dependsOn);
    spec.state = state;
    spec.pending_ms = pendingMs;
    spec.wait_hint_ms = waitHintMs;
    spec.accepts_stop = acceptsStop;
    return spec;
}

// The text of an installed driver package (an OEM INF of the system) that
// adds the service.
inline std::string PackageAddingService(const std::string& name)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Dev.Install.Services]\r\nAddService = " + name +
           ", 0x00000002, Dev.Service\r\n[Dev.Service]\r\nServiceType=1\r\n";
}

// A plain program that ends with exit code 0 after runMs.
inline winsim::ProgramFile PlainProgram(std::uint64_t runMs)
{
    winsim::ProgramFile program;
    program.duration_ms = runMs;
    return program;
}
