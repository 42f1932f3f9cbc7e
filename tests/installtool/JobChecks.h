// What the job tests look at on the machine after a job.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <vcl.h>
#include <winsim/devices.h>
#include <winsim/files.h>
#include <winsim/machine.h>
#include <winsim/registry.h>

#include "DeviceMachine.h"

// A builder step that writes a driver package: the INF with its driver file beside it.
// For 64-bit Windows the models section carries the NTamd64 decoration.
inline std::function<void(winsim::Machine&)> DriverPackage(std::string infPath, std::vector<std::string> ids,
                                                           std::string service = "tvdrv", bool x64 = false)
{
    return [=](winsim::Machine& machine) {
        std::string text = Inf(ids, service);
        if (x64) {
            text.replace(text.find("%Tavik%=Tavik\r\n"), 15, "%Tavik%=Tavik,NTamd64\r\n");
            text.replace(text.find("[Tavik]"), 7, "[Tavik.NTamd64]");
        }
        machine.files().write(infPath, text);
        machine.files().write(infPath.substr(0, infPath.rfind('\\') + 1) + service + ".sys", "driver " + service);
    };
}

// The INF store copies (oemN.inf) whose text is the given INF's.
inline int StoreCopiesOf(winsim::Machine& machine, const std::string& text)
{
    int copies = 0;
    const std::string folder = machine.folders().inf;
    for (const auto& entry : machine.files().list(folder).value_or(std::vector<winsim::FileSystem::Entry>{})) {
        if (UpperCase(entry.name).rfind("OEM", 0) == 0 && machine.files().read(folder + "\\" + entry.name) == text) {
            ++copies;
        }
    }
    return copies;
}

// The present device of this id (its instance id up to the serial part).
inline const winsim::DevNode* FindDevice(winsim::Machine& machine, const std::string& deviceId)
{
    for (const winsim::DevNode& node : machine.devices().nodes()) {
        if (node.present && UpperCase(node.device.instance_id).rfind(UpperCase(deviceId) + "\\", 0) == 0) {
            return &node;
        }
    }
    return nullptr;
}

inline bool IsPresent(winsim::Machine& machine, const std::string& deviceId)
{
    return FindDevice(machine, deviceId) != nullptr;
}

inline bool HasDriver(winsim::Machine& machine, const std::string& deviceId)
{
    const winsim::DevNode* node = FindDevice(machine, deviceId);
    return node != nullptr && !machine.devices().driver_key(machine, node->handle).empty();
}

// The service bound to the device of this id, present or not: "" when none, "(no device)" without the device.
inline std::string ServiceOf(winsim::Machine& machine, const std::string& deviceId)
{
    for (const winsim::DevNode& node : machine.devices().nodes()) {
        if (UpperCase(node.device.instance_id).rfind(UpperCase(deviceId) + "\\", 0) == 0) {
            const auto* value = machine.registry().value(winsim::Devices::enum_key(node.device.instance_id), "Service");
            return value == nullptr ? "" : reinterpret_cast<const char*>(value->data.data());
        }
    }
    return "(no device)";
}

inline bool HasService(winsim::Machine& machine, const std::string& name)
{
    return machine.registry().open("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name) != nullptr;
}

// The Need_Reboot value of the installer key, "(none)" when it is not there.
inline std::string NeedReboot(winsim::Machine& machine)
{
    const auto* value = machine.registry().value("HKLM\\Software\\Tavikon\\InstllShield_Install", "Need_Reboot");
    return value == nullptr ? "(none)" : std::string(value->data.begin(), value->data.end() - 1);
}

// The message boxes shown so far, as "caption: text".
inline std::vector<std::string> MessageBoxTexts(winsim::Machine& machine)
{
    std::vector<std::string> texts;
    for (const winsim::MessageBoxRecord& box : machine.message_boxes()) {
        texts.push_back(box.call.caption + ": " + box.call.text);
    }
    return texts;
}
