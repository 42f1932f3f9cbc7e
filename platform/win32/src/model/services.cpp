#include "winsim/services.h"

#include <algorithm>
#include <stdexcept>

#include "winsim/devices.h"
#include "winsim/files.h"
#include "winsim/machine.h"
#include "winsim/registry.h"

namespace winsim {

namespace {

std::vector<std::string> multi_sz_strings(const RegValue* value) {
  if (!value || (value->type != REG_MULTI_SZ && value->type != REG_SZ)) return {};
  return reg_multi_sz_strings(value->data);
}

DWORD dword_of(const RegValue* value, DWORD fallback) {
  if (!value || value->type != REG_DWORD || value->data.size() < 4) return fallback;
  return DWORD(value->data[0]) | DWORD(value->data[1]) << 8 | DWORD(value->data[2]) << 16 |
         DWORD(value->data[3]) << 24;
}

// A driver that Plug and Play has loaded for a started device.
bool loaded_for_device(Machine& machine, const RegKey* key, std::string_view name) {
  return key && (dword_of(key->find_value("Type"), 0) & SERVICE_DRIVER) &&
         machine.devices().drives_started_device(machine, name);
}

}  // namespace

bool valid_service_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

void Services::install(Registry& registry, const ServiceSpec& spec) {
  if (!valid_service_name(spec.name)) throw std::invalid_argument("refused service name '" + spec.name + "'");
  const std::string key = std::string(kServicesKey) + "\\" + spec.name;
  registry.set_value(key, "Type", REG_DWORD, reg_dword_bytes(spec.type));
  registry.set_value(key, "Start", REG_DWORD, reg_dword_bytes(spec.start));
  registry.set_value(key, "ErrorControl", REG_DWORD, reg_dword_bytes(SERVICE_ERROR_NORMAL));
  if (!spec.image_path.empty()) registry.set_value(key, "ImagePath", REG_EXPAND_SZ, reg_sz_bytes(spec.image_path));
  registry.set_value(key, "DisplayName", REG_SZ,
                     reg_sz_bytes(spec.display_name.empty() ? spec.name : spec.display_name));
  if (!spec.depends_on.empty())
    registry.set_value(key, "DependOnService", REG_MULTI_SZ, reg_multi_sz_bytes(spec.depends_on));
  ServiceState& run = state(spec.name);
  run.state = spec.state;
  run.pending_ms = spec.pending_ms;
  run.wait_hint_ms = spec.wait_hint_ms;
  run.accepts_stop = spec.accepts_stop;
  run.process_id = spec.process_id;
}

ServiceState& Services::state(std::string_view name) { return states_[upper_ascii(name)]; }

std::optional<std::string> Services::key_name(const Registry& registry, std::string_view name) const {
  std::shared_ptr<RegKey> services = registry.open(kServicesKey);
  std::shared_ptr<RegKey> key = services ? registry.subkey(services, name) : nullptr;
  if (!key) return std::nullopt;
  return key->name;
}

std::vector<std::string> Services::depends_on(const Registry& registry, std::string_view name) const {
  std::shared_ptr<RegKey> services = registry.open(kServicesKey);
  std::shared_ptr<RegKey> key = services ? registry.subkey(services, name) : nullptr;
  return key ? multi_sz_strings(key->find_value("DependOnService")) : std::vector<std::string>{};
}

std::vector<std::string> Services::dependents(const Registry& registry, std::string_view name) const {
  std::vector<std::string> found;
  std::shared_ptr<RegKey> services = registry.open(kServicesKey);
  if (!services) return found;
  // Breadth first from the service: direct dependents, then theirs. Stopping goes from the far end.
  std::vector<std::string> queue{std::string(name)};
  for (size_t next = 0; next < queue.size(); ++next) {
    for (const auto& [upper, key] : services->subkeys) {
      const std::vector<std::string> needs = multi_sz_strings(key->find_value("DependOnService"));
      const bool depends = std::any_of(needs.begin(), needs.end(),
                                       [&](const std::string& need) { return equal_ignoring_case(need, queue[next]); });
      const std::string& key_name = key->name;
      const bool known = std::any_of(found.begin(), found.end(),
                                     [&](const std::string& seen) { return equal_ignoring_case(seen, key_name); });
      if (depends && !known && !equal_ignoring_case(key->name, name)) {
        found.push_back(key->name);
        queue.push_back(key->name);
      }
    }
  }
  std::reverse(found.begin(), found.end());
  return found;
}

void Services::update(Machine& machine) {
  Registry& registry = machine.registry();
  const std::uint64_t now_ms = machine.clock().now_ms();
  for (auto it = states_.begin(); it != states_.end();) {
    ServiceState& run = it->second;
    const bool pending = run.state == SERVICE_STOP_PENDING || run.state == SERVICE_START_PENDING;
    if (pending && now_ms >= run.pending_since_ms + run.pending_ms) {
      run.state = run.state == SERVICE_STOP_PENDING ? SERVICE_STOPPED : SERVICE_RUNNING;
      if (run.state == SERVICE_STOPPED) run.process_id = 0;
    }
    if (run.marked_for_delete && run.state == SERVICE_STOPPED && run.open_handles == 0) {
      const std::string key = std::string(kServicesKey) + "\\" + it->first;
      if (!loaded_for_device(machine, registry.open(key).get(), it->first)) {
        registry.remove(key);
        it = states_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

SERVICE_STATUS_PROCESS Services::status(Machine& machine, std::string_view name) {
  std::shared_ptr<RegKey> services = machine.registry().open(kServicesKey);
  std::shared_ptr<RegKey> key = services ? machine.registry().subkey(services, name) : nullptr;
  const ServiceState& run = state(name);
  const std::uint64_t now_ms = machine.clock().now_ms();
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = key ? dword_of(key->find_value("Type"), SERVICE_KERNEL_DRIVER) : SERVICE_KERNEL_DRIVER;
  if (loaded_for_device(machine, key.get(), name)) {
    status.dwCurrentState = SERVICE_RUNNING;  // no stop while its devices need it
    return status;
  }
  status.dwCurrentState = run.state;
  if (run.state == SERVICE_RUNNING && run.accepts_stop) status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  status.dwWin32ExitCode = run.state == SERVICE_STOPPED ? run.exit_code : NO_ERROR;
  if (run.state == SERVICE_STOP_PENDING || run.state == SERVICE_START_PENDING) {
    const DWORD hint = run.wait_hint_ms ? run.wait_hint_ms : run.pending_ms;
    status.dwWaitHint = hint;
    status.dwCheckPoint = 1 + DWORD((now_ms - run.pending_since_ms) / std::max<DWORD>(1, hint / 2));
  }
  status.dwProcessId = run.state == SERVICE_STOPPED ? 0 : run.process_id;
  return status;
}

}  // namespace winsim
