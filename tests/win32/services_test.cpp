// The service control manager: stops with wait hints, dependents, deletion, errors; the driver
// service that Plug and Play runs for started devices.
#include <gtest/gtest.h>

#include <windows.h>
#include <newdev.h>

#include <functional>
#include <string>
#include <vector>

#include "device_support.h"
#include "test_support.h"
#include "winsim/builder.h"
#include "winsim/devices.h"

namespace {

// Runs the Win32 service calls against a simulated service control manager and checks states, last
// errors and registry keys. make_machine() supplies a fixed set of dependent services, while
// installed_tuners() gets its driver service by installing a driver on USB devices. Most tests
// open services through Handles, whose destructor closes them. That moment matters, because a
// deleted service keeps its key while it runs or while a handle to it is open. The machine must be
// current before a Handles object is created, since creating one already opens the manager.
constexpr const char* kServiceKey = "HKLM\\SYSTEM\\ControlSet001\\Services\\";

// A driver with two services that use it (one through the other), and a service that never stops.
std::shared_ptr<winsim::Machine> make_machine(bool administrator = true) {
  // TunerUi depends on TunerSvc, which depends on ntrbda2, so stops must go in that order. The
  // dependency is written NTRBDA2 on purpose of matching without regard to case. Only TunerSvc
  // takes time to stop: 3000 ms, with a wait hint of 1000.
  return winsim::MachineBuilder("xp32")
      .user("Ann", administrator)
      .service({.name = "ntrbda2", .state = SERVICE_RUNNING})
      .service({.name = "TunerSvc", .type = SERVICE_WIN32_OWN_PROCESS, .depends_on = {"NTRBDA2"},
                .state = SERVICE_RUNNING, .pending_ms = 3000, .wait_hint_ms = 1000, .process_id = 1900})
      .service({.name = "TunerUi", .display_name = "Tuner UI", .type = SERVICE_WIN32_OWN_PROCESS,
                .depends_on = {"TunerSvc"}, .state = SERVICE_RUNNING})
      .service({.name = "Stubborn", .type = SERVICE_WIN32_OWN_PROCESS, .state = SERVICE_RUNNING, .accepts_stop = false})
      .service({.name = "Idle"})
      .make_current();
}

// Holds one manager handle and the services opened through it. The manager is opened with full
// access, so this works only on a machine whose user is an administrator.
struct Handles {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::vector<SC_HANDLE> services;
  SC_HANDLE open(const char* name, DWORD access = SERVICE_ALL_ACCESS) {
    // A failed open is stored as null and returned, so the caller can test it and the destructor
    // skips it. A handle that a test closes itself must be removed from this list.
    services.push_back(OpenServiceA(manager, name, access));
    return services.back();
  }
  ~Handles() {
    for (SC_HANDLE service : services)
      if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
};

// Uses the Ex query because the plain SERVICE_STATUS has no process id. The handle needs
// SERVICE_QUERY_STATUS.
SERVICE_STATUS_PROCESS status_of(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                   &needed));
  return status;
}

TEST(Services, StopWithRunningDependentsIsRefusedAndTheyAreListedInStopOrder) {
  // The returned pointer is dropped, yet the calls below still reach this machine through its
  // being current.
  make_machine();
  Handles sc;
  SC_HANDLE driver = sc.open("NTRBDA2");
  ASSERT_TRUE(driver);
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(driver, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DEPENDENT_SERVICES_RUNNING));

  // Starting count at 7 shows that the failing call really writes the 0 expected below.
  DWORD needed = 0, count = 7;
  EXPECT_FALSE(EnumDependentServicesA(driver, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
  EXPECT_EQ(count, 0u);
  // The size in bytes covers the records and the strings they point to, so it is more than the
  // count times the record size.
  std::vector<BYTE> buffer(needed);
  auto* list = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
  ASSERT_TRUE(EnumDependentServicesA(driver, SERVICE_ACTIVE, list, needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // TunerUi comes first because it depends on TunerSvc. It is listed although it uses the driver
  // only indirectly, so a caller can stop the entries from first to last.
  EXPECT_STREQ(list[0].lpServiceName, "TunerUi");
  EXPECT_STREQ(list[0].lpDisplayName, "Tuner UI");
  EXPECT_STREQ(list[1].lpServiceName, "TunerSvc");
  EXPECT_EQ(list[1].ServiceStatus.dwCurrentState, DWORD(SERVICE_RUNNING));

  // A service nobody depends on: the size query succeeds at once.
  SC_HANDLE ui = sc.open("TunerUi");
  EXPECT_TRUE(EnumDependentServicesA(ui, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
}

TEST(Services, AStopIsPendingForItsTimeWithWaitHintAndCheckPoints) {
  auto machine = make_machine();
  Handles sc;
  SC_HANDLE ui = sc.open("TunerUi");
  SC_HANDLE service = sc.open("TunerSvc");
  SERVICE_STATUS status{};
  // TunerUi has to go first; while it runs, stopping TunerSvc would be refused as it is for the
  // driver in the test above.
  ASSERT_TRUE(ControlService(ui, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOPPED));  // no pending time

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
  EXPECT_EQ(status.dwWaitHint, 1000u);
  EXPECT_EQ(status.dwCheckPoint, 1u);
  // The process id stays until the stop is finished and is 0 only afterwards.
  EXPECT_EQ(status_of(service).dwProcessId, 1900u);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));

  // After 1000 of the 3000 ms the service is still stopping, and the higher check point shows
  // progress.
  Sleep(status.dwWaitHint);
  SERVICE_STATUS_PROCESS later = status_of(service);
  EXPECT_EQ(later.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
  EXPECT_GT(later.dwCheckPoint, 1u);
  // 1000 + 2000 ms reaches the 3000 ms that make_machine() gives this service, so it must now be
  // stopped.
  Sleep(2000);
  later = status_of(service);
  EXPECT_EQ(later.dwCurrentState, DWORD(SERVICE_STOPPED));
  EXPECT_EQ(later.dwProcessId, 0u);
  EXPECT_EQ(later.dwWaitHint, 0u);

  // Now the driver has no running dependents.
  SC_HANDLE driver = sc.open("ntrbda2");
  EXPECT_TRUE(ControlService(driver, SERVICE_CONTROL_STOP, &status));
}

// One failing call. The access field is what the handle is opened with, so a row can lack a right
// that the control needs.
struct ServiceError {
  const char* label;
  const char* service;
  DWORD access;
  DWORD control;  // 0: query with a small buffer
  DWORD error;
};
WIN32_CASE_PRINTER(ServiceError)

class ServiceErrors : public ::testing::TestWithParam<ServiceError> {};

TEST_P(ServiceErrors, AreTheDocumentedOnes) {
  const ServiceError& c = GetParam();
  make_machine();
  Handles sc;
  // Opening must succeed in every row; the expected error comes from the later call. Stopping with
  // a query-only handle is refused there, not here.
  SC_HANDLE service = sc.open(c.service, c.access);
  ASSERT_TRUE(service);
  SERVICE_STATUS status{};
  if (c.control) {
    EXPECT_FALSE(ControlService(service, c.control, &status));
  } else {
    // Eight bytes are too few for the nine DWORDs, 36 bytes, of SERVICE_STATUS_PROCESS. The call
    // must still report the full size.
    BYTE small[8];
    DWORD needed = 0;
    EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, small, sizeof small, &needed));
    EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  }
  // Serves both branches, so no other API call may come between them and this line.
  EXPECT_EQ(GetLastError(), c.error);
}

// A stopped service and a running one that refuses stops give different errors:
// ERROR_SERVICE_NOT_ACTIVE and ERROR_INVALID_SERVICE_CONTROL. The latter is also the answer to an
// unknown control code.
INSTANTIATE_TEST_SUITE_P(
    Scm, ServiceErrors,
    ::testing::Values(ServiceError{"stop a stopped service", "Idle", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, ERROR_SERVICE_NOT_ACTIVE},
                      ServiceError{"stop one that refuses", "Stubborn", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, ERROR_INVALID_SERVICE_CONTROL},
                      ServiceError{"stop without the right", "TunerUi", SERVICE_QUERY_STATUS, SERVICE_CONTROL_STOP, ERROR_ACCESS_DENIED},
                      ServiceError{"unknown control", "TunerUi", SERVICE_ALL_ACCESS, 0x55, ERROR_INVALID_SERVICE_CONTROL},
                      ServiceError{"status buffer too small", "TunerUi", SERVICE_QUERY_STATUS, 0, ERROR_INSUFFICIENT_BUFFER}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Services, OpeningNeedsAnAdministratorForChangesAndAnExistingService) {
  make_machine(/*administrator=*/false);
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Handles cannot be used here, as it asks for full access, which this user was just denied.
  // Connecting and querying are still allowed.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_TRUE(manager);
  EXPECT_EQ(OpenServiceA(manager, "TunerUi", SERVICE_STOP), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Asks only for a right this user may have, so the error can come only from the missing name.
  EXPECT_EQ(OpenServiceA(manager, "NoSuchService", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
  SC_HANDLE ui = OpenServiceA(manager, "tunerui", SERVICE_QUERY_STATUS);
  ASSERT_TRUE(ui);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(ui, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
  EXPECT_EQ(status.dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP));
  CloseServiceHandle(ui);
  CloseServiceHandle(manager);
  // The handle was closed one line above, so a second close must be recognized as invalid.
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Services, ADeletedServiceKeepsItsKeyWhileRunningOrOpen) {
  auto machine = make_machine();
  auto key_exists = [&](const char* name) { return machine->registry().open(std::string(kServiceKey) + name) != nullptr; };
  {
    // The inner scope decides when the handles close. Inside it the keys must remain, and after it
    // they must be gone.
    Handles sc;
    SC_HANDLE ui = sc.open("TunerUi");
    SC_HANDLE second = sc.open("TunerUi", DELETE);
    ASSERT_TRUE(DeleteService(second));
    // The mark belongs to the service, not to the handle that set it, so a second deletion through
    // another handle fails.
    EXPECT_FALSE(DeleteService(ui));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(ui, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(key_exists("TunerUi"));  // stopped, still open
    // Idle is not running, so only its open handle keeps the key.
    SC_HANDLE idle = sc.open("Idle", DELETE);
    ASSERT_TRUE(DeleteService(idle));
    EXPECT_TRUE(key_exists("Idle"));
  }
  EXPECT_FALSE(key_exists("TunerUi"));
  EXPECT_FALSE(key_exists("Idle"));
  // Deleting TunerUi must leave the service it depends on untouched.
  EXPECT_TRUE(key_exists("TunerSvc"));
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_EQ(OpenServiceA(manager, "TunerUi", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(manager);
}

TEST(Services, ARunningServiceMarkedForDeletionGoesWhenItStops) {
  auto machine = make_machine();
  Handles sc;
  SC_HANDLE stubborn = sc.open("Stubborn");
  ASSERT_TRUE(DeleteService(stubborn));
  CloseServiceHandle(stubborn);
  // The handle was closed by hand, so the list is emptied to keep the destructor from closing it
  // again.
  sc.services.clear();
  EXPECT_TRUE(machine->registry().open(std::string(kServiceKey) + "Stubborn"));  // still running
  // A service marked for deletion still occupies its name, so a new one cannot be created under it
  // while Stubborn runs.
  SC_HANDLE create = CreateServiceA(sc.manager, "Stubborn", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "system32\\drivers\\x.sys", nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(create, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
}

// Tuners with the test package's driver installed on them: their service is "tunerdrv".
std::shared_ptr<winsim::Machine> installed_tuners(const std::vector<std::string>& serials) {
  winsim::MachineBuilder builder = device_test::with_package();
  // The devices are added before make_current(), so they are already present when the driver is
  // installed.
  for (const std::string& serial : serials) builder.usb_device(device_test::tuner(serial));
  auto machine = builder.make_current();
  BOOL reboot = FALSE;
  // The update goes by hardware id, so one call installs the driver on all the tuners listed.
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, device_test::kTunerId, device_test::kInf, INSTALLFLAG_FORCE,
                                                 &reboot))
      << GetLastError();
  return machine;
}

// Opens the service anew and closes it before returning. No handle is left behind that could delay
// a deletion, which the last test depends on.
SERVICE_STATUS driver_status() {
  Handles sc;
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(sc.open("tunerdrv", SERVICE_QUERY_STATUS), &status));
  return status;
}

// How the tuner stops and starts again.
struct DeviceCycle {
  const char* label;
  std::function<void(winsim::Machine&, DEVINST)> stop;
  std::function<void(winsim::Machine&, DEVINST)> start;
};
// gtest finds this by argument lookup and prints the label in failures instead of the object's raw
// bytes.
void PrintTo(const DeviceCycle& c, std::ostream* out) { *out << c.label; }

class PnpDriverCycle : public ::testing::TestWithParam<DeviceCycle> {};

TEST_P(PnpDriverCycle, RunsExactlyWhileItsDeviceIsStarted) {
  auto machine = installed_tuners({"SN0001"});
  // The handle is read while the device is present, before the stop action can take it away.
  const DEVINST tuner = machine->devices().find(device_test::kTunerInstance)->handle;
  SERVICE_STATUS status = driver_status();
  EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
  EXPECT_EQ(status.dwControlsAccepted, 0u) << "a Plug and Play driver is not stoppable";

  GetParam().stop(*machine, tuner);
  // The query must still succeed here: stopping the device unloads the driver but leaves its
  // service registered.
  EXPECT_EQ(driver_status().dwCurrentState, DWORD(SERVICE_STOPPED));

  GetParam().start(*machine, tuner);
  EXPECT_EQ(driver_status().dwCurrentState, DWORD(SERVICE_RUNNING));
}

// Three ways to stop a device and bring it back. Each must end with the driver running, though the
// test itself never calls StartServiceA or ControlService.
INSTANTIATE_TEST_SUITE_P(
    Devices, PnpDriverCycle,
    ::testing::Values(
        DeviceCycle{"unplugged and plugged in again",
                    [](winsim::Machine& m, DEVINST) { m.devices().unplug(m, device_test::kTunerInstance); },
                    [](winsim::Machine& m, DEVINST) { m.devices().plug_usb(m, device_test::tuner()); }},
        DeviceCycle{"disabled and enabled", [](winsim::Machine& m, DEVINST h) { m.devices().disable(m, h); },
                    [](winsim::Machine& m, DEVINST h) { m.devices().enable(m, h); }},
        // The removed device is still attached: a scan finds it and installs it from the driver store.
        DeviceCycle{"removed and found again",
                    [](winsim::Machine&, DEVINST) { EXPECT_EQ(device_test::remove_present(device_test::kTunerInstance), 1); },
                    [](winsim::Machine& m, DEVINST) { m.devices().reenumerate(m, m.devices().root()); }}),
    [](const auto& info) { return case_name(info.param.label); });

// Two tuners share one driver service. Deletion is requested first, and then the tuners are
// unplugged one at a time to find which unplugging finally removes the key.
TEST(PnpDriverService, TakesNoStopAndItsDeletionWaitsForItsLastDevice) {
  auto machine = installed_tuners({"SN0001", "SN0002"});
  auto key_exists = [&] { return machine->registry().open(device_test::kServices + "tunerdrv") != nullptr; };
  {
    Handles sc;
    SC_HANDLE driver = sc.open("tunerdrv");
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(driver, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SERVICE_CONTROL));
    // The refused stop still fills in the status, which shows the driver running.
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_FALSE(StartServiceA(driver, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));
    // Only marks the service. The scope then closes the last handle, leaving the running driver as
    // the one thing that keeps the key.
    ASSERT_TRUE(DeleteService(driver));
  }
  EXPECT_TRUE(key_exists()) << "running, though no handle is open";

  ASSERT_TRUE(machine->devices().unplug(*machine, "USB\\VID_1234&PID_5678\\SN0001"));
  EXPECT_TRUE(key_exists()) << "the second tuner still needs it";
  // A service marked for deletion can still be opened and queried while it runs. The helper closes
  // its handle again, so the next unplugging can remove the key.
  EXPECT_EQ(driver_status().dwCurrentState, DWORD(SERVICE_RUNNING));

  ASSERT_TRUE(machine->devices().unplug(*machine, "USB\\VID_1234&PID_5678\\SN0002"));
  EXPECT_FALSE(key_exists()) << "the driver unloaded with its last device";
}

}  // namespace
