#include "winsim/machine_changes.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "change_channel.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

// How long a change waits for a folder whose holder is just starting or ending.
constexpr std::chrono::seconds kHandOverWait{10};
constexpr std::chrono::milliseconds kRetryPause{20};

std::string service_of(Machine& machine, const std::string& instance_id) {
  const RegValue* value = machine.registry().value("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + instance_id, "Service");
  if (!value || value->data.empty() || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
  return std::string(reinterpret_cast<const char*>(value->data.data()));
}

ChangeResult plug(Machine& machine, const UsbDevice& device) {
  const DEVINST handle = machine.devices().plug_usb(machine, device);
  const std::string instance_id = machine.devices().find(handle)->device.instance_id;
  const std::string service = service_of(machine, instance_id);
  std::string message = instance_id + ": plugged in" + (service.empty() ? ", no driver" : ", driver " + service);
  for (DEVINST child : machine.devices().children(handle))
    message += "\n  " + machine.devices().find(child)->device.instance_id;
  return {true, message};
}

ChangeResult plug_later(Machine& machine, const UsbDevice& device, std::uint64_t after_ms) {
  machine.devices().schedule({machine.clock().now_ms() + after_ms, device, {}});
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", device.vendor, device.product);
  return {true, "USB device " + std::string(ids) + ": plugged in after " + std::to_string(after_ms) +
                    " ms of machine time"};
}

ChangeResult unplug(Machine& machine, const std::string& instance_id) {
  if (!machine.devices().unplug(machine, instance_id)) {
    const DevNode* node = machine.devices().find(instance_id);
    return {false, instance_id + (node && !node->device.removable ? ": the bus owns this device; it cannot be unplugged"
                                                                  : ": no such device plugged in")};
  }
  return {true, instance_id + ": unplugged"};
}

// This process applies the change to a machine no program holds, so it stands for the machine's
// PnP manager: a device's installers run in it. The machine is its current one meanwhile, unless
// it works on another machine.
ChangeResult apply_as_pnp_manager(const std::shared_ptr<Machine>& machine, const MachineChange& change) {
  struct Borrowed {
    bool current = false;
    ~Borrowed() {
      if (current) set_current_machine(nullptr);
    }
  } borrowed;
  if (!has_current_machine()) {
    set_current_machine(machine);
    borrowed.current = true;
  }
  return apply_change(*machine, change);
}

}  // namespace

ChangeResult apply_change(Machine& machine, const MachineChange& change) {
  auto guard = machine.lock();
  ChangeResult result;
  switch (change.kind) {
    case MachineChange::Kind::plug:
      result = change.after_ms ? plug_later(machine, change.device, *change.after_ms) : plug(machine, change.device);
      break;
    case MachineChange::Kind::unplug:
      result = unplug(machine, change.instance_id);
      break;
    case MachineChange::Kind::save:
      result = {true, "saved"};
      break;
  }
  if (result.done) machine.save();
  return result;
}

ChangeResult change_machine(const std::filesystem::path& folder, const MachineChange& change) {
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    std::string holder;
    try {
      return apply_as_pnp_manager(Machine::open(folder), change);
    } catch (const MachineInUse& in_use) {
      holder = in_use.what();
    }
    if (std::optional<ChangeResult> result = send_change(folder, change)) return *result;
    if (std::chrono::steady_clock::now() > deadline) throw MachineInUse(holder + ", which takes no changes");
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace winsim
