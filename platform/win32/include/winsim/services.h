// Services: their configuration is the registry key HKLM\SYSTEM\CurrentControlSet\Services\<name>
// (Type, Start, ErrorControl, ImagePath, DisplayName, DependOnService), their run state lives here.
// A service without a run state of its own is stopped.
//
// A stop or start takes the service's pending time on the machine clock: the service reports
// SERVICE_STOP_PENDING (or SERVICE_START_PENDING) with its wait hint and a check point that grows
// every half wait hint, and settles when the time is over (update()). A service marked for deletion
// loses its key once it is stopped and its last handle is closed.
//
// A kernel driver is also loaded by Plug and Play: while a started device names it as its service
// (the device's Enum key "Service"), the driver runs and takes no stop; it stops when the last such
// device is removed, pulled out or disabled.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

class Machine;
class Registry;

inline constexpr const char* kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

struct ServiceState {
  DWORD state = SERVICE_STOPPED;
  bool accepts_stop = true;        // false: the service refuses SERVICE_CONTROL_STOP
  DWORD pending_ms = 0;            // how long a stop or a start takes; 0: at once
  DWORD wait_hint_ms = 0;          // reported while pending (pending_ms when 0)
  DWORD process_id = 0;            // of a running service process
  DWORD exit_code = 0;
  bool marked_for_delete = false;
  int open_handles = 0;
  std::uint64_t pending_since_ms = 0;
};

// What the builder and tools use to create a service: its key and its run state.
struct ServiceSpec {
  std::string name{};
  std::string display_name{};
  DWORD type = SERVICE_KERNEL_DRIVER;
  DWORD start = SERVICE_DEMAND_START;
  std::string image_path{};  // e.g. "system32\\drivers\\ntrbda2.sys"
  std::vector<std::string> depends_on{};
  DWORD state = SERVICE_STOPPED;  // SERVICE_RUNNING for a running service
  DWORD pending_ms = 0;
  DWORD wait_hint_ms = 0;
  bool accepts_stop = true;
  DWORD process_id = 0;
};

// A service name names its key: 1 to 256 characters, no "\\", "/" or control characters.
bool valid_service_name(std::string_view name);

class Services {
 public:
  // Writes the service's key and sets its run state; throws std::invalid_argument for a name that
  // is not valid_service_name.
  void install(Registry& registry, const ServiceSpec& spec);
  // The run state the service control manager keeps (created stopped when it has none); status()
  // also counts the devices that keep a driver loaded.
  ServiceState& state(std::string_view name);
  const std::map<std::string, ServiceState>& states() const { return states_; }
  void set_states(std::map<std::string, ServiceState> states) { states_ = std::move(states); }

  // The service's key name as stored (its case), nullopt when there is no such service.
  std::optional<std::string> key_name(const Registry& registry, std::string_view name) const;
  std::vector<std::string> depends_on(const Registry& registry, std::string_view name) const;
  // Every service that depends on `name`, directly or through others, in the order to stop them.
  std::vector<std::string> dependents(const Registry& registry, std::string_view name) const;

  // Settles pending states whose time is over, moves check points on and deletes the keys of
  // stopped services marked for deletion that no handle refers to.
  void update(Machine& machine);

  // The status as QueryServiceStatus reports it.
  SERVICE_STATUS_PROCESS status(Machine& machine, std::string_view name);

 private:
  std::map<std::string, ServiceState> states_;  // by upper-case name
};

}  // namespace winsim
