// Composite USB devices, devices that come back as another product once their loader driver is
// installed, and device changes that wait for the machine clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>

#include "device_support.h"
#include "winsim/builder.h"

using namespace device_test;

namespace {

const char* const kBoxInstance = "USB\\VID_1234&PID_5678\\BOX1";
const std::string kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";

winsim::UsbDevice box() {
  winsim::UsbDevice device = tuner("BOX1");
  device.functions = 2;
  return device;
}

// The instance ids of a devnode's present children, through the configuration manager.
std::vector<std::string> children_of(const std::string& instance_id) {
  std::vector<std::string> ids;
  DEVINST parent = 0;
  if (CM_Locate_DevNodeA(&parent, const_cast<char*>(instance_id.c_str()), 0) != CR_SUCCESS) return ids;
  DEVINST child = 0;
  // Bounded, so that a sibling chain that loops fails the test instead of hanging it.
  for (CONFIGRET result = CM_Get_Child(&child, parent, 0); result == CR_SUCCESS && ids.size() < 100;
       result = CM_Get_Sibling(&child, child, 0)) {
    char id[MAX_DEVICE_ID_LEN];
    if (CM_Get_Device_IDA(child, id, sizeof id, 0) == CR_SUCCESS) ids.push_back(id);
  }
  return ids;
}

bool present(const std::string& instance_id) {
  DEVINST node = 0;
  return CM_Locate_DevNodeA(&node, const_cast<char*>(instance_id.c_str()), 0) == CR_SUCCESS;
}

std::string service_of(winsim::Machine& machine, const std::string& instance_id) {
  return reg_string(machine, kEnum + instance_id, "Service");
}

std::vector<std::string> hardware_ids(const std::string& instance_id) {
  DEVINST node = 0;
  char buffer[1024] = {};
  ULONG size = sizeof buffer;
  std::vector<std::string> ids;
  if (CM_Locate_DevNodeA(&node, const_cast<char*>(instance_id.c_str()), 0) != CR_SUCCESS ||
      CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_HARDWAREID, nullptr, buffer, &size, 0) != CR_SUCCESS)
    return ids;
  for (const char* id = buffer; *id; id += std::string(id).size() + 1) ids.push_back(id);
  return ids;
}

// The present instance ids that start with the prefix.
std::vector<std::string> present_with_prefix(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& id : class_devices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT))
    if (id.rfind(prefix, 0) == 0) found.push_back(id);
  return found;
}

const std::string kInterface0 = "USB\\VID_1234&PID_5678&MI_00\\";
const std::string kInterface1 = "USB\\VID_1234&PID_5678&MI_01\\";

// Children come in the order they were found, absent ones skipped; a device found again below
// another parent (its id in any case) is the same devnode, now only below its new parent.
TEST(DeviceTree, ChildrenSkipAbsentDevicesAndFollowADeviceThatMoved) {
  auto machine = winsim::MachineBuilder("xp32").usb_device(tuner("A")).usb_device(tuner("B")).usb_device(tuner("C"))
                     .make_current();
  const std::string hub = machine->devices().find(machine->devices().usb_root_hub())->device.instance_id;
  const std::string bus = machine->devices().find(machine->devices().pci_bus())->device.instance_id;
  const std::vector<std::string> bus_children = children_of(bus);
  ASSERT_TRUE(machine->devices().unplug(*machine, "USB\\VID_1234&PID_5678\\B"));
  EXPECT_EQ(children_of(hub), (std::vector<std::string>{"USB\\VID_1234&PID_5678\\A", "USB\\VID_1234&PID_5678\\C"}));

  winsim::DeviceDescription again;
  again.instance_id = "usb\\vid_1234&pid_5678\\a";
  again.hardware_ids = {"USB\\VID_1234&PID_5678"};
  const size_t nodes = machine->devices().nodes().size();
  EXPECT_EQ(machine->devices().add(*machine, machine->devices().pci_bus(), again),
            machine->devices().find("USB\\VID_1234&PID_5678\\A")->handle);

  EXPECT_EQ(machine->devices().nodes().size(), nodes);
  EXPECT_EQ(children_of(hub), std::vector<std::string>{"USB\\VID_1234&PID_5678\\C"});
  std::vector<std::string> moved = bus_children;
  moved.push_back("usb\\vid_1234&pid_5678\\a");
  EXPECT_EQ(children_of(bus), moved);
  ASSERT_TRUE(machine->devices().unplug(*machine, "USB\\VID_1234&PID_5678\\C"));
  EXPECT_TRUE(children_of(hub).empty());
}

// Moving devices between parents keeps both parents' sibling chains whole and in handle order:
// the device leaves the middle of one list and enters the middle of the other.
TEST(DeviceTree, SiblingChainsStayWholeWhenDevicesMove) {
  auto machine = winsim::MachineBuilder("xp32").usb_device(tuner("A")).usb_device(tuner("B")).usb_device(tuner("C"))
                     .make_current();
  winsim::Devices& devices = machine->devices();
  const std::string hub = devices.find(devices.usb_root_hub())->device.instance_id;
  const std::string bus = devices.find(devices.pci_bus())->device.instance_id;
  const std::vector<std::string> bus_children = children_of(bus);
  auto found_again = [&](const char* instance_id, DEVINST parent) {
    winsim::DeviceDescription device;
    device.instance_id = instance_id;
    device.hardware_ids = {"USB\\VID_1234&PID_5678"};
    devices.add(*machine, parent, device);
  };
  auto with_bus_children = [&](std::vector<std::string> more) {
    more.insert(more.begin(), bus_children.begin(), bus_children.end());
    return more;
  };
  const std::string a = "USB\\VID_1234&PID_5678\\A", b = "USB\\VID_1234&PID_5678\\B",
                    c = "USB\\VID_1234&PID_5678\\C", d = "USB\\VID_1234&PID_5678\\D";
  found_again(d.c_str(), devices.pci_bus());
  ASSERT_EQ(children_of(bus), with_bus_children({d}));

  found_again(b.c_str(), devices.pci_bus());
  EXPECT_EQ(children_of(hub), (std::vector<std::string>{a, c}));
  EXPECT_EQ(children_of(bus), with_bus_children({b, d}));
  found_again(d.c_str(), devices.usb_root_hub());
  EXPECT_EQ(children_of(hub), (std::vector<std::string>{a, c, d}));
  EXPECT_EQ(children_of(bus), with_bus_children({b}));
  found_again(b.c_str(), devices.usb_root_hub());
  EXPECT_EQ(children_of(hub), (std::vector<std::string>{a, b, c, d}));
  EXPECT_EQ(children_of(bus), bus_children);
}

TEST(CompositeUsb, TheSystemDriverServesTheParentAndEachInterfaceIsADeviceBelowIt) {
  auto machine = with_package().usb_device(box()).make_current();
  EXPECT_EQ(service_of(*machine, kBoxInstance), "usbccgp");
  const std::vector<std::string> interfaces = children_of(kBoxInstance);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].rfind(kInterface0, 0), 0u) << interfaces[0];
  EXPECT_EQ(interfaces[1].rfind(kInterface1, 0), 0u) << interfaces[1];
  EXPECT_EQ(hardware_ids(interfaces[1]),
            (std::vector<std::string>{"USB\\VID_1234&PID_5678&REV_0100&MI_01", "USB\\VID_1234&PID_5678&MI_01"}));
  EXPECT_EQ(service_of(*machine, interfaces[0]), "<missing>");
  EXPECT_EQ(service_of(*machine, interfaces[1]), "<missing>");

  // One interface gets its driver, the other stays without one.
  machine->files().write(kInf, tuner_inf("%Tuner.Desc%=Tuner,USB\\VID_1234&PID_5678&MI_01\r\n"));
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "USB\\VID_1234&PID_5678&MI_01", kInf, 0, nullptr));
  EXPECT_EQ(service_of(*machine, interfaces[1]), "tunerdrv");
  EXPECT_EQ(service_of(*machine, interfaces[0]), "<missing>");

  // Pulled out, the interfaces go with the device; plugged in again, they come back with their drivers.
  ASSERT_TRUE(machine->devices().unplug(*machine, kBoxInstance));
  EXPECT_FALSE(present(interfaces[0]));
  EXPECT_FALSE(present(interfaces[1]));
  machine->devices().plug_usb(*machine, box());
  EXPECT_EQ(children_of(kBoxInstance), interfaces);
  EXPECT_EQ(service_of(*machine, interfaces[1]), "tunerdrv");
}

TEST(CompositeUsb, ARemovedCompositeDeviceComesBackWithItsInterfacesOnReenumeration) {
  auto machine = with_package().usb_device(box()).make_current();
  ASSERT_EQ(remove_present(kBoxInstance), 1);
  EXPECT_TRUE(present_with_prefix("USB\\VID_1234&PID_5678").empty());

  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Reenumerate_DevNode(root, 0), CR_SUCCESS);
  EXPECT_EQ(service_of(*machine, kBoxInstance), "usbccgp");
  EXPECT_EQ(children_of(kBoxInstance).size(), 2u);
}

// A device plugged in later arrives when a thread's sleep takes the clock past its time.
TEST(ScheduledDevices, APlugWaitsForTheMachineClock) {
  auto machine = with_package().usb_device(tuner(), 2500).make_current();
  EXPECT_FALSE(present(kTunerInstance));
  Sleep(2000);
  EXPECT_FALSE(present(kTunerInstance));
  Sleep(1000);
  EXPECT_TRUE(present(kTunerInstance));
  EXPECT_TRUE(machine->devices().scheduled().empty());
}

class SecondStage : public ::testing::Test {
 protected:
  // The loader package for the cold device (5678) and the warm device's package (5679) in the store.
  std::shared_ptr<winsim::Machine> Make(winsim::MachineBuilder builder) {
    auto machine = builder.file(kInf, tuner_inf())
                       .file(std::string(kPackage) + "\\tunerdrv.sys", "loader")
                       .file("C:\\Drivers\\Warm\\warm.inf", tuner_inf("%Tuner.Desc%=Tuner,USB\\VID_1234&PID_5679\r\n"))
                       .file("C:\\Drivers\\Warm\\tunerdrv.sys", "driver")
                       .make_current();
    EXPECT_TRUE(SetupCopyOEMInfA("C:\\Drivers\\Warm\\warm.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
    return machine;
  }

  static winsim::UsbDevice Cold() {
    winsim::UsbDevice device = tuner();
    device.second_stage = winsim::UsbSecondStage{0x5679, 1500};
    return device;
  }
};

TEST_F(SecondStage, TheDeviceComesBackAsItsOtherProductOnceItsLoaderIsInstalled) {
  auto machine = Make(winsim::MachineBuilder("xp32").usb_device(Cold()));
  ASSERT_TRUE(present(kTunerInstance));
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, 0, nullptr));
  EXPECT_FALSE(present(kTunerInstance));
  Sleep(1000);
  EXPECT_TRUE(present_with_prefix("USB\\VID_1234&PID_5679").empty());
  Sleep(600);
  const std::vector<std::string> warm = present_with_prefix("USB\\VID_1234&PID_5679\\");
  ASSERT_EQ(warm.size(), 1u);
  EXPECT_EQ(service_of(*machine, warm[0]), "tunerdrv");  // from the driver store

  // Pulled out and plugged in again, it starts cold and loads its firmware by itself.
  ASSERT_TRUE(machine->devices().unplug(*machine, warm[0]));
  machine->devices().plug_usb(*machine, Cold());
  EXPECT_FALSE(present(kTunerInstance));
  Sleep(1500);
  EXPECT_TRUE(present(warm[0]));
}

TEST_F(SecondStage, WaitingChangesSurviveSavingTheMachine) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("winsim-second-stage-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(folder);
  {
    auto machine = Make(winsim::MachineBuilder("xp32").at(folder).usb_device(Cold()));
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, 0, nullptr));
    Sleep(500);
    machine->save();
    winsim::set_current_machine(nullptr);
  }
  winsim::set_current_machine(winsim::Machine::open(folder));
  EXPECT_TRUE(present_with_prefix("USB\\VID_1234&PID_5679").empty());
  Sleep(1000);
  EXPECT_EQ(present_with_prefix("USB\\VID_1234&PID_5679\\").size(), 1u);
  winsim::set_current_machine(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
