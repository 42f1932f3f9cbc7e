// WM_DEVICECHANGE through the windows' message queues: registrations for device-interface events,
// plugging, unplugging, driver installs and re-enumeration.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>
#include <dbt.h>
#include <newdev.h>
#include <setupapi.h>

#include "device_support.h"
#include "winsim/desktop.h"

using namespace device_test;

namespace {

// {65E8773D-8F56-11D0-A3B9-00A0C9223196}: an interface class the tuner does not have.
constexpr GUID kCaptureClass = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kTunerClass = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

struct Notice {
  HWND window;
  WPARAM event;
  std::string link;  // the record's name; empty without a record
  bool operator==(const Notice&) const = default;
};

void PrintTo(const Notice& notice, std::ostream* out) {
  *out << notice.window << " event 0x" << std::hex << notice.event << " " << notice.link;
}

std::vector<Notice>& notices() {
  static std::vector<Notice> seen;
  return seen;
}

// Copies what the record says while it is there: it goes once the message is handled.
LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcA(window, message, wparam, lparam);
  std::string link;
  if (lparam) {
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lparam);
    EXPECT_EQ(record->dbcc_devicetype, DWORD(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(record->dbcc_classguid == kTunerClass);
    link = record->dbcc_name;
    EXPECT_EQ(record->dbcc_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + link.size() + 1);
  }
  notices().push_back({window, wparam, link});
  return TRUE;
}

DEV_BROADCAST_DEVICEINTERFACE_A Filter(const GUID& interface_class) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interface_class;
  return filter;
}

const std::string kTunerLink = std::string("\\\\?\\USB#VID_1234&PID_5678#SN0001#") + kTunerInterface;

class DeviceNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    notices().clear();
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = NoticeProc;
    window_class.lpszClassName = "NoticeWindow";
    machine_ = with_package().make_current();
    ASSERT_NE(RegisterClassA(&window_class), 0);
  }
  void TearDown() override { winsim::set_current_machine(nullptr); }

  static HWND MakeWindow() {
    return CreateWindowExA(0, "NoticeWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  static HDEVNOTIFY Register(HWND window, const GUID& interface_class, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter = Filter(interface_class);
    return RegisterDeviceNotificationA(window, &filter, flags);
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // Pumps and gives what arrived since the last call.
  static std::vector<Notice> Take() {
    Pump();
    std::vector<Notice> taken = notices();
    notices().clear();
    return taken;
  }

  std::shared_ptr<winsim::Machine> machine_;
};

// Arrival and removal of an interface reach the windows registered for its class (or for all classes)
// with the interface's record; every top-level window hears that the device tree changed.
TEST_F(DeviceNotifications, ThePlugOfAnotherThreadReachesTheWindowsThroughTheirQueue) {
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  const HWND tuner_window = MakeWindow();
  const HWND capture_window = MakeWindow();
  const HWND every_class_window = MakeWindow();
  const HWND plain_window = MakeWindow();
  ASSERT_NE(Register(tuner_window, kTunerClass), nullptr);
  ASSERT_NE(Register(capture_window, kCaptureClass), nullptr);
  ASSERT_NE(Register(every_class_window, GUID_NULL, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES), nullptr);
  const HWND wizard = winsim::current_desktop()->add_window("#32770", "Found New Hardware", 2400);
  int wakes = 0;
  winsim::current_desktop()->set_wake(GetCurrentThreadId(), [&wakes] { ++wakes; });

  std::thread plugger([this] {
    auto lock = machine_->lock();
    machine_->devices().plug_usb(*machine_, tuner());
  });
  plugger.join();
  EXPECT_TRUE(notices().empty());  // nothing runs before the windows' thread looks at its queue
  EXPECT_GT(wakes, 0);
  EXPECT_EQ(Take(), (std::vector<Notice>{{tuner_window, DBT_DEVICEARRIVAL, kTunerLink},
                                         {every_class_window, DBT_DEVICEARRIVAL, kTunerLink},
                                         // in z-order: the newest window is on top
                                         {plain_window, DBT_DEVNODES_CHANGED, ""},
                                         {every_class_window, DBT_DEVNODES_CHANGED, ""},
                                         {capture_window, DBT_DEVNODES_CHANGED, ""},
                                         {tuner_window, DBT_DEVNODES_CHANGED, ""}}));
  const auto received = winsim::current_desktop()->find(wizard)->received;
  ASSERT_EQ(received.size(), 1u);  // another program's window hears the tree change too
  EXPECT_EQ(received[0].wParam, WPARAM(DBT_DEVNODES_CHANGED));

  {
    auto lock = machine_->lock();
    ASSERT_TRUE(machine_->devices().unplug(*machine_, kTunerInstance));
  }
  const std::vector<Notice> removal = Take();
  ASSERT_EQ(removal.size(), 6u);
  EXPECT_EQ(removal[0], (Notice{tuner_window, DBT_DEVICEREMOVECOMPLETE, kTunerLink}));
  EXPECT_EQ(removal[1], (Notice{every_class_window, DBT_DEVICEREMOVECOMPLETE, kTunerLink}));
  winsim::current_desktop()->set_wake(GetCurrentThreadId(), {});
}

// Another program's window that registered for the interface class keeps the arrival and removal
// with their records, besides the tree changes.
TEST_F(DeviceNotifications, AnotherProgramsRegisteredWindowKeepsTheInterfaceEvents) {
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  auto desktop = winsim::current_desktop();
  const HWND viewer = desktop->add_window("TvViewer", "TV", 2500);
  ASSERT_NE(desktop->register_device_notification(viewer, kTunerInterface, false), nullptr);
  {
    auto lock = machine_->lock();
    machine_->devices().plug_usb(*machine_, tuner());
    ASSERT_TRUE(machine_->devices().unplug(*machine_, kTunerInstance));
  }
  const auto received = desktop->find(viewer)->received;
  ASSERT_EQ(received.size(), 4u);
  const WPARAM events[] = {DBT_DEVICEARRIVAL, DBT_DEVNODES_CHANGED, DBT_DEVICEREMOVECOMPLETE, DBT_DEVNODES_CHANGED};
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].message, UINT(WM_DEVICECHANGE)) << i;
    EXPECT_EQ(received[i].wParam, events[i]) << i;
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(received[i].lParam);
    if (events[i] == DBT_DEVNODES_CHANGED) {
      EXPECT_EQ(record, nullptr) << i;
      continue;
    }
    ASSERT_NE(record, nullptr) << i;
    EXPECT_TRUE(record->dbcc_classguid == kTunerClass) << i;
    EXPECT_EQ(std::string(record->dbcc_name), kTunerLink) << i;
  }
}

// A device plugged without a driver announces its interface once a driver is installed, and again
// when re-enumeration brings it back after its removal.
TEST_F(DeviceNotifications, DriverInstallsAndReenumerationAnnounceTheInterface) {
  const HWND window = MakeWindow();
  ASSERT_NE(Register(window, kTunerClass), nullptr);
  {
    auto lock = machine_->lock();
    machine_->devices().plug_usb(*machine_, tuner());
  }
  EXPECT_EQ(Take(), (std::vector<Notice>{{window, DBT_DEVNODES_CHANGED, ""}}));  // no driver: no interface

  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
  std::vector<Notice> installed = Take();
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0], (Notice{window, DBT_DEVICEARRIVAL, kTunerLink}));
  EXPECT_EQ(installed.back(), (Notice{window, DBT_DEVNODES_CHANGED, ""}));

  ASSERT_EQ(remove_present(kTunerInstance), 1);
  EXPECT_EQ(Take(), (std::vector<Notice>{{window, DBT_DEVICEREMOVECOMPLETE, kTunerLink},
                                         {window, DBT_DEVNODES_CHANGED, ""}}));

  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  ASSERT_EQ(CM_Reenumerate_DevNode(root, 0), CR_SUCCESS);
  installed = Take();
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0], (Notice{window, DBT_DEVICEARRIVAL, kTunerLink}));
  EXPECT_EQ(installed.back(), (Notice{window, DBT_DEVNODES_CHANGED, ""}));
}

TEST_F(DeviceNotifications, AnUnregisteredWindowHearsOnlyTheTreeChange) {
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  const HWND window = MakeWindow();
  const HDEVNOTIFY notification = Register(window, kTunerClass);
  ASSERT_NE(notification, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(notification));
  EXPECT_FALSE(UnregisterDeviceNotification(notification));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  {
    auto lock = machine_->lock();
    machine_->devices().plug_usb(*machine_, tuner());
  }
  EXPECT_EQ(Take(), (std::vector<Notice>{{window, DBT_DEVNODES_CHANGED, ""}}));
}

// Notices waiting for a window that is destroyed go with it.
TEST_F(DeviceNotifications, ADestroyedWindowLeavesNothingBehind) {
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  const HWND window = MakeWindow();
  ASSERT_NE(Register(window, kTunerClass), nullptr);
  {
    auto lock = machine_->lock();
    machine_->devices().plug_usb(*machine_, tuner());
  }
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(winsim::current_desktop()->has_input(GetCurrentThreadId()));
  EXPECT_TRUE(Take().empty());
}

struct RegistrationError {
  const char* label;
  DWORD device_type;
  DWORD size;
  DWORD flags;
  bool window;
  bool filter;
  DWORD error;
};

class RegistrationErrors : public DeviceNotifications, public ::testing::WithParamInterface<RegistrationError> {};

TEST_P(RegistrationErrors, AreRefusedWithTheirError) {
  const RegistrationError& c = GetParam();
  const HWND window = c.window ? MakeWindow() : reinterpret_cast<HWND>(0x4444);
  DEV_BROADCAST_DEVICEINTERFACE_A filter = Filter(kTunerClass);
  filter.dbcc_devicetype = c.device_type;
  filter.dbcc_size = c.size;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(RegisterDeviceNotificationA(window, c.filter ? &filter : nullptr, c.flags), nullptr);
  EXPECT_EQ(GetLastError(), c.error);
}

const RegistrationError kRegistrationErrors[] = {
    {"NoFilter", DBT_DEVTYP_DEVICEINTERFACE, 32, DEVICE_NOTIFY_WINDOW_HANDLE, true, false, ERROR_INVALID_DATA},
    {"HandleFilter", DBT_DEVTYP_HANDLE, 32, DEVICE_NOTIFY_WINDOW_HANDLE, true, true, ERROR_INVALID_DATA},
    {"ShortFilter", DBT_DEVTYP_DEVICEINTERFACE, 12, DEVICE_NOTIFY_WINDOW_HANDLE, true, true, ERROR_INVALID_DATA},
    {"ServiceRecipient", DBT_DEVTYP_DEVICEINTERFACE, 32, DEVICE_NOTIFY_SERVICE_HANDLE, true, true,
     ERROR_INVALID_PARAMETER},
    {"NoSuchWindow", DBT_DEVTYP_DEVICEINTERFACE, 32, DEVICE_NOTIFY_WINDOW_HANDLE, false, true,
     ERROR_INVALID_WINDOW_HANDLE},
};
INSTANTIATE_TEST_SUITE_P(Filters, RegistrationErrors, ::testing::ValuesIn(kRegistrationErrors),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
