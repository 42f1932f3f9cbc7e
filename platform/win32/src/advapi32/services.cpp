// The service control manager over the machine's services (winsim/services.h).
#include <cstring>

#include "../api.h"
#include "../security_checks.h"

using namespace winsim;

namespace {

struct ManagerObject : KernelObject {};

struct ServiceObject : KernelObject {
  std::string name;  // as stored in the registry
};

// What a standard user (or a UAC-filtered administrator) may do with the manager and services.
constexpr DWORD kUserManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                     SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

DWORD map_rights(DWORD desired, DWORD all) {
  if (desired & GENERIC_ALL) desired |= all;
  if (desired & MAXIMUM_ALLOWED) desired |= all;
  return desired & ~DWORD(GENERIC_ALL | MAXIMUM_ALLOWED | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

SC_HANDLE as_sc(HANDLE handle) { return reinterpret_cast<SC_HANDLE>(handle); }
HANDLE as_handle(SC_HANDLE handle) { return reinterpret_cast<HANDLE>(handle); }

// The service behind a handle with all the rights `needed`; null with the error set otherwise.
std::shared_ptr<ServiceObject> service_with(Machine& machine, SC_HANDLE handle, DWORD needed) {
  DWORD access = 0;
  auto service = machine.handles().get<ServiceObject>(as_handle(handle), &access);
  if (!service) return api::fail(ERROR_INVALID_HANDLE, nullptr);
  if ((access & needed) != needed) return api::fail(ERROR_ACCESS_DENIED, nullptr);
  update_machine_state(machine);
  return service;
}

SERVICE_STATUS short_status(const SERVICE_STATUS_PROCESS& status) {
  return {status.dwServiceType,   status.dwCurrentState,           status.dwControlsAccepted, status.dwWin32ExitCode,
          status.dwServiceSpecificExitCode, status.dwCheckPoint, status.dwWaitHint};
}

}  // namespace

extern "C" SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.os().is_nt()) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, SC_HANDLE(nullptr));
  if (lpMachineName && *lpMachineName) return api::fail(RPC_S_SERVER_UNAVAILABLE, SC_HANDLE(nullptr));
  if (lpDatabaseName && std::strcmp(lpDatabaseName, SERVICES_ACTIVE_DATABASEA) != 0)
    return api::fail(ERROR_DATABASE_DOES_NOT_EXIST, SC_HANDLE(nullptr));
  const DWORD rights = map_rights(dwDesiredAccess | SC_MANAGER_CONNECT, SC_MANAGER_ALL_ACCESS);
  if (!api::administrator(machine) && (rights & ~kUserManagerRights)) return api::fail(ERROR_ACCESS_DENIED, SC_HANDLE(nullptr));
  return as_sc(machine.handles().add(std::make_shared<ManagerObject>(), rights));
}

extern "C" SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  if (!machine.handles().get<ManagerObject>(as_handle(hSCManager), &access))
    return api::fail(ERROR_INVALID_HANDLE, SC_HANDLE(nullptr));
  if (!(access & SC_MANAGER_CONNECT)) return api::fail(ERROR_ACCESS_DENIED, SC_HANDLE(nullptr));
  if (!lpServiceName || !valid_service_name(lpServiceName)) return api::fail(ERROR_INVALID_NAME, SC_HANDLE(nullptr));
  update_machine_state(machine);
  std::optional<std::string> name = machine.services().key_name(machine.registry(), lpServiceName);
  if (!name) return api::fail(ERROR_SERVICE_DOES_NOT_EXIST, SC_HANDLE(nullptr));
  const DWORD rights = map_rights(dwDesiredAccess, SERVICE_ALL_ACCESS);
  if (!api::administrator(machine) && (rights & ~kUserServiceRights)) return api::fail(ERROR_ACCESS_DENIED, SC_HANDLE(nullptr));
  auto service = std::make_shared<ServiceObject>();
  service->name = *name;
  machine.services().state(*name).open_handles++;
  return as_sc(machine.handles().add(service, rights));
}

extern "C" SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                           DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType, DWORD,
                                           LPCSTR lpBinaryPathName, LPCSTR, LPDWORD, LPCSTR lpDependencies, LPCSTR,
                                           LPCSTR) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  DWORD access = 0;
  if (!machine.handles().get<ManagerObject>(as_handle(hSCManager), &access))
    return api::fail(ERROR_INVALID_HANDLE, SC_HANDLE(nullptr));
  if (!(access & SC_MANAGER_CREATE_SERVICE)) return api::fail(ERROR_ACCESS_DENIED, SC_HANDLE(nullptr));
  if (!lpServiceName || !valid_service_name(lpServiceName)) return api::fail(ERROR_INVALID_NAME, SC_HANDLE(nullptr));
  if (!lpBinaryPathName || !*lpBinaryPathName || dwStartType > SERVICE_DISABLED)
    return api::fail(ERROR_INVALID_PARAMETER, SC_HANDLE(nullptr));
  update_machine_state(machine);
  Services& services = machine.services();
  if (std::optional<std::string> existing = services.key_name(machine.registry(), lpServiceName))
    return api::fail(services.state(*existing).marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS,
                     SC_HANDLE(nullptr));
  ServiceSpec spec;
  spec.name = lpServiceName;
  spec.display_name = lpDisplayName ? lpDisplayName : "";
  spec.type = dwServiceType;
  spec.start = dwStartType;
  spec.image_path = lpBinaryPathName;
  for (const char* dependency = lpDependencies; dependency && *dependency; dependency += std::strlen(dependency) + 1)
    spec.depends_on.push_back(dependency);
  services.install(machine.registry(), spec);
  auto service = std::make_shared<ServiceObject>();
  service->name = spec.name;
  services.state(spec.name).open_handles++;
  return as_sc(machine.handles().add(service, map_rights(dwDesiredAccess, SERVICE_ALL_ACCESS)));
}

extern "C" BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto service = service_with(machine, hService, SERVICE_START);
  if (!service) return FALSE;
  Services& services = machine.services();
  ServiceState& run = services.state(service->name);
  if (run.marked_for_delete) return api::fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
  if (services.status(machine, service->name).dwCurrentState != SERVICE_STOPPED)
    return api::fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
  const RegValue* start = machine.registry().value(std::string(kServicesKey) + "\\" + service->name, "Start");
  if (start && start->data == reg_dword_bytes(SERVICE_DISABLED)) return api::fail(ERROR_SERVICE_DISABLED, FALSE);
  for (const std::string& dependency : services.depends_on(machine.registry(), service->name)) {
    if (!services.key_name(machine.registry(), dependency)) return api::fail(ERROR_SERVICE_DEPENDENCY_FAIL, FALSE);
    if (services.status(machine, dependency).dwCurrentState != SERVICE_RUNNING)
      return api::fail(ERROR_SERVICE_DEPENDENCY_FAIL, FALSE);
  }
  run.state = run.pending_ms ? SERVICE_START_PENDING : SERVICE_RUNNING;
  run.pending_since_ms = machine.clock().now_ms();
  run.exit_code = NO_ERROR;
  return TRUE;
}

extern "C" BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpServiceStatus) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const DWORD needed = dwControl == SERVICE_CONTROL_STOP ? SERVICE_STOP : SERVICE_INTERROGATE;
  if (dwControl != SERVICE_CONTROL_STOP && dwControl != SERVICE_CONTROL_INTERROGATE)
    return api::fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
  auto service = service_with(machine, hService, needed);
  if (!service) return FALSE;
  Services& services = machine.services();
  const SERVICE_STATUS current = short_status(services.status(machine, service->name));
  // These failures report the status too.
  auto refuse = [&](DWORD error) {
    *lpServiceStatus = current;
    return api::fail(error, FALSE);
  };
  if (current.dwCurrentState == SERVICE_STOPPED) return refuse(ERROR_SERVICE_NOT_ACTIVE);
  if (dwControl == SERVICE_CONTROL_STOP) {
    if (current.dwCurrentState != SERVICE_RUNNING) return refuse(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (!(current.dwControlsAccepted & SERVICE_ACCEPT_STOP)) return refuse(ERROR_INVALID_SERVICE_CONTROL);
    for (const std::string& dependent : services.dependents(machine.registry(), service->name))
      if (services.status(machine, dependent).dwCurrentState != SERVICE_STOPPED)
        return api::fail(ERROR_DEPENDENT_SERVICES_RUNNING, FALSE);
    ServiceState& run = services.state(service->name);
    run.state = SERVICE_STOP_PENDING;
    run.pending_since_ms = machine.clock().now_ms();
    update_machine_state(machine);
  }
  *lpServiceStatus = short_status(services.status(machine, service->name));
  return TRUE;
}

extern "C" BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!lpServiceStatus) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  auto service = service_with(machine, hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  *lpServiceStatus = short_status(machine.services().status(machine, service->name));
  return TRUE;
}

extern "C" BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                                            DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return api::fail(ERROR_INVALID_LEVEL, FALSE);
  if (!pcbBytesNeeded) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  auto service = service_with(machine, hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const SERVICE_STATUS_PROCESS status = machine.services().status(machine, service->name);
  std::memcpy(lpBuffer, &status, sizeof status);
  return TRUE;
}

extern "C" BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState,
                                              LPENUM_SERVICE_STATUSA lpServices, DWORD cbBufSize,
                                              LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pcbBytesNeeded || !lpServicesReturned) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dwServiceState == 0 || (dwServiceState & ~DWORD(SERVICE_STATE_ALL))) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  auto service = service_with(machine, hService, SERVICE_ENUMERATE_DEPENDENTS);
  if (!service) return FALSE;
  Services& services = machine.services();
  struct Listed {
    std::string name;
    std::string display_name;
    SERVICE_STATUS status;
  };
  std::vector<Listed> listed;
  size_t needed = 0;
  for (const std::string& name : services.dependents(machine.registry(), service->name)) {
    const SERVICE_STATUS status = short_status(services.status(machine, name));
    const bool active = status.dwCurrentState != SERVICE_STOPPED;
    if (!(dwServiceState & (active ? SERVICE_ACTIVE : SERVICE_INACTIVE))) continue;
    const RegValue* display = machine.registry().value(std::string(kServicesKey) + "\\" + name, "DisplayName");
    std::string display_name = name;
    if (display && display->type == REG_SZ && !display->data.empty())
      display_name = reinterpret_cast<const char*>(display->data.data());
    needed += sizeof(ENUM_SERVICE_STATUSA) + name.size() + 1 + display_name.size() + 1;
    listed.push_back({name, display_name, status});
  }
  *pcbBytesNeeded = DWORD(needed);
  *lpServicesReturned = 0;
  if (needed > cbBufSize || (needed && !lpServices)) return api::fail(ERROR_MORE_DATA, FALSE);
  // The records first, their texts behind them.
  char* text = reinterpret_cast<char*>(lpServices) + listed.size() * sizeof(ENUM_SERVICE_STATUSA);
  for (size_t i = 0; i < listed.size(); ++i) {
    lpServices[i].ServiceStatus = listed[i].status;
    for (auto [field, value] : {std::pair{&lpServices[i].lpServiceName, &listed[i].name},
                                std::pair{&lpServices[i].lpDisplayName, &listed[i].display_name}}) {
      std::memcpy(text, value->c_str(), value->size() + 1);
      *field = text;
      text += value->size() + 1;
    }
  }
  *pcbBytesNeeded = 0;
  *lpServicesReturned = DWORD(listed.size());
  return TRUE;
}

extern "C" BOOL WINAPI DeleteService(SC_HANDLE hService) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto service = service_with(machine, hService, DELETE);
  if (!service) return FALSE;
  ServiceState& run = machine.services().state(service->name);
  if (run.marked_for_delete) return api::fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
  run.marked_for_delete = true;
  return TRUE;
}

extern "C" BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  HANDLE handle = as_handle(hSCObject);
  if (auto service = machine.handles().get<ServiceObject>(handle)) {
    machine.services().state(service->name).open_handles--;
  } else if (!machine.handles().get<ManagerObject>(handle)) {
    return api::fail(ERROR_INVALID_HANDLE, FALSE);
  }
  machine.handles().close(handle);
  update_machine_state(machine);
  return TRUE;
}
