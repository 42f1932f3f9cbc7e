/*
 * Finds out which driver a simulated Windows machine would run for a plugged USB adapter, by
 * following the machine's own records. The search goes from the device node to its Service value,
 * from there to the service key and its ImagePath, then to the file and the host module mapped to
 * it, and the first broken link throws an InstalledDriverError naming it. Separate helpers answer
 * single registry questions for the simulated kernel. The functions that take a Machine lock it
 * for their whole duration.
 */
#include "installed_driver.h"

#include <winsim/machine.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace bdatune {

namespace {

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // The length test must come first: std::equal reads as many characters of text as the prefix
    // has. The casts matter because toupper is undefined for negative char values.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::toupper(uint8_t(a)) == std::toupper(uint8_t(b)); });
}

std::string StringValue(const winsim::Registry& registry, const std::string& key, const std::string& name)
{
    const winsim::RegValue* value = registry.value(key, name);
    // A missing value and one of another type both give an empty string, which callers treat as
    // "not set". REG_EXPAND_SZ text is returned unexpanded.
    if (value == nullptr || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
        return {};
    }
    std::string text(value->data.begin(), value->data.end());
    // Registry strings usually carry their terminating NUL in the data. Cutting at the first one
    // keeps it out of later comparisons and joined paths.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The full machine path of a service's ImagePath, in the forms the service control manager takes:
// below the Windows folder ("system32\drivers\x.sys", "\SystemRoot\...", "%SystemRoot%\..."), or a
// full path ("C:\...", "\??\C:\..."); without one, system32\drivers\<service>.sys.
std::string ImageFullPath(const std::string& imagePath, const std::string& service, const std::string& windows)
{
    std::string path = imagePath.empty() ? "system32\\drivers\\" + service + ".sys" : imagePath;
    // With the Windows folder C:\Windows, "\SystemRoot\system32\drivers\x.sys" becomes
    // "C:\Windows\system32\drivers\x.sys". The rest after either prefix is taken as relative, so
    // it returns without the drive test below.
    for (const char* prefix : {"\\SystemRoot\\", "%SystemRoot%\\"}) {
        if (StartsWithIgnoringCase(path, prefix)) {
            return windows + "\\" + path.substr(std::strlen(prefix));
        }
    }
    if (StartsWithIgnoringCase(path, "\\??\\")) {
        path = path.substr(4);
    }
    if (path.size() > 2 && path[1] == ':' && path[2] == '\\') {
        return path;
    }
    return windows + "\\" + path;
}

std::string UsbId(uint16_t vendorId, uint16_t productId)
{
    char id[32];
    std::snprintf(id, sizeof(id), "USB\\VID_%04X&PID_%04X", vendorId, productId);
    return id;
}

// The device's serial number when the EEPROM and string descriptor can carry it (decimal digits).
std::string SerialOf(const winsim::UsbDevice& usb)
{
    // Accepts 1 to 20 decimal digits. An empty serial, a longer one or one with a letter is
    // replaced by the adapter's standard serial number.
    const bool digits = !usb.serial.empty() && usb.serial.size() <= 20 &&
                        std::all_of(usb.serial.begin(), usb.serial.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? usb.serial : std::string(adapter::kSerialNumber);
}

}  // namespace

std::shared_ptr<winsim::Machine> ReadMachine(const std::filesystem::path& folder)
{
    try {
        return winsim::Machine::read(folder);
    } catch (const winsim::MachineError& error) {
        // Callers then have a single exception type to handle, and need not know the winsim
        // headers.
        throw InstalledDriverError(error.what());
    }
}

InstalledDriver FindInstalledDriver(winsim::Machine& machine, uint16_t vendorId, uint16_t productId)
{
    // Held until the return, because nodes, adapter and registry all refer to data inside the
    // machine.
    const auto lock = machine.lock();
    const std::string usbId = UsbId(vendorId, productId);
    const std::vector<winsim::DevNode>& nodes = machine.devices().nodes();
    const auto adapter = std::find_if(nodes.begin(), nodes.end(), [&](const winsim::DevNode& node) {
        // Devices that are known but not plugged in are passed over, and so are nodes with an
        // interface set, even if their ids match. With several matches the first in node order
        // wins.
        return node.present && node.attached && node.usb && node.usb->vendor == vendorId &&
               node.usb->product == productId && !node.usb->interface;
    });
    if (adapter == nodes.end()) {
        throw InstalledDriverError("no adapter " + usbId + " is plugged into the machine " + machine.folder().string());
    }

    InstalledDriver driver;
    driver.instanceId = adapter->device.instance_id;
    driver.identity = {vendorId, productId, adapter->usb->revision, SerialOf(*adapter->usb)};
    const winsim::Registry& registry = machine.registry();
    driver.service = StringValue(registry, winsim::Devices::enum_key(driver.instanceId), "Service");
    const std::string serviceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + driver.service;
    // The empty name is tested as well, since without it serviceKey would end at "Services\" and
    // name no particular service.
    if (driver.service.empty() || registry.open(serviceKey) == nullptr) {
        throw InstalledDriverError("no driver installed for " + usbId + " (device " + driver.instanceId +
                                   ") on the machine " + machine.folder().string() +
                                   ": install the adapter's driver package first");
    }
    driver.image = ImageFullPath(StringValue(registry, serviceKey, "ImagePath"), driver.service,
                                 machine.folders().windows);
    if (!machine.files().exists(driver.image)) {
        throw InstalledDriverError("the driver file " + driver.image + " of the service " + driver.service +
                                   " is missing on the machine");
    }
    // The file on the machine is not itself what gets loaded: the module table must map it to a
    // host module, so a file that exists can still be unusable.
    const std::optional<std::filesystem::path> host = machine.modules().host_image(driver.image);
    if (!host) {
        throw InstalledDriverError("the driver file " + driver.image + " is no module this system has built");
    }
    driver.hostModule = *host;
    return driver;
}

bool MachineKeyExists(winsim::Machine& machine, const std::string& key)
{
    const auto lock = machine.lock();
    return machine.registry().open("HKLM\\" + key) != nullptr;
}

std::optional<MachineValue> MachineKeyValue(winsim::Machine& machine, const std::string& key, const std::string& name)
{
    const auto lock = machine.lock();
    const winsim::RegValue* value = machine.registry().value("HKLM\\" + key, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copies type and bytes while the lock is held, so the result stays valid afterwards. A value
    // that exists without data gives empty bytes, distinct from nullopt for a missing one.
    return MachineValue{value->type, std::vector<uint8_t>(value->data.begin(), value->data.end())};
}

}  // namespace bdatune
