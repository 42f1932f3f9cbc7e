/*
 * Connects a simulated machine's installed driver to the simulated kernel. The kernel's registry
 * queries arrive in UTF-16, are narrowed to ASCII and answered from the machine at the time of the
 * call, and the driver is loaded only after this registry is in place. The adapter's identity is
 * prepared separately, on the options it will be built from.
 */
#include "machine_driver.h"

#include <optional>
#include <string>

namespace bdatune {

namespace {

// Kernel paths come as UTF-16; the machine's key and value names are ASCII.
std::optional<std::string> Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) {
        // One NUL or non-ASCII character rejects the whole text, so a name is never shortened or
        // altered into a different key. Callers report such a name as not found.
        if (c == 0 || c >= 0x80) {
            return std::nullopt;
        }
        narrow.push_back(char(c));
    }
    return narrow;
}

class KernelRegistry final : public ksim::MachineRegistry {
public:
    explicit KernelRegistry(std::shared_ptr<winsim::Machine> machine) : machine_(std::move(machine)) {}

    bool KeyExists(const std::u16string& path) const override
    {
        const std::optional<std::string> key = Narrow(path);
        return key && MachineKeyExists(*machine_, *key);
    }

    std::optional<ksim::RegistryValue> Value(const std::u16string& path, const std::u16string& name) const override
    {
        const std::optional<std::string> key = Narrow(path);
        const std::optional<std::string> valueName = Narrow(name);
        if (!key || !valueName) {
            return std::nullopt;
        }
        std::optional<MachineValue> value = MachineKeyValue(*machine_, *key, *valueName);
        if (!value) {
            return std::nullopt;
        }
        ksim::RegistryValue copy;
        copy.type = value->type;
        copy.data = std::move(value->data);
        return copy;
    }

private:
    // Shared ownership keeps the machine alive for as long as the kernel may query it.
    std::shared_ptr<winsim::Machine> machine_;
};

}  // namespace

std::shared_ptr<const ksim::MachineRegistry> KernelRegistryOf(std::shared_ptr<winsim::Machine> machine)
{
    return std::make_shared<KernelRegistry>(std::move(machine));
}

ksim::Driver& LoadInstalledDriver(ksim::Kernel& kernel, std::shared_ptr<winsim::Machine> machine,
                                  const InstalledDriver& driver)
{
    kernel.UseMachineRegistry(KernelRegistryOf(std::move(machine)));
    return kernel.LoadDriver(driver.hostModule.string(), driver.service);
}

void TakeIdentity(adapter::AdapterOptions& options, const adapter::UsbIdentity& identity)
{
    options.identity = identity;
    adapter::EepromContents contents;
    contents.vendorId = identity.vendorId;
    contents.productId = identity.productId;
    contents.releaseBcd = identity.releaseBcd;
    contents.serial = identity.serial;
    // Replaces any image already in the options, so this must run after a default or variant
    // EEPROM has been chosen.
    options.eeprom = adapter::BuildEepromImage(contents);
}

}  // namespace bdatune
