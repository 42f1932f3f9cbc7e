// The device tree through SetupAPI and the Configuration Manager: class-device sets, properties,
// the devnode walk, removal, re-enumeration, plug and unplug.
#include <gtest/gtest.h>

#include <windows.h>
#include <cfgmgr32.h>
#include <dbt.h>
#include <devguid.h>
#include <newdev.h>
#include <setupapi.h>

#include <cstring>
#include <string>

#include "../support/sandbox.h"
#include "device_support.h"
#include "test_support.h"

using namespace device_test;

namespace {

constexpr const char* kPciInstancePrefix = "PCI\\VEN_1131&DEV_7160&SUBSYS_00011131&REV_01\\";
constexpr const char* kGoneInstance = "USB\\VID_1234&PID_5678\\SN0002";

winsim::PciDevice bridge() {
  winsim::PciDevice device;
  device.vendor = 0x1131;
  device.device = 0x7160;
  device.subsystem = 0x00011131;
  device.revision = 1;
  return device;
}

// An XP machine with a PCI card, the tuner installed and plugged in, and a second tuner that was
// installed and then pulled out.
std::shared_ptr<winsim::Machine> machine_with_devices() {
  auto machine = with_package().pci_device(bridge()).usb_device(tuner()).make_current();
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
  machine->devices().plug_usb(*machine, tuner("SN0002"));
  machine->devices().unplug(*machine, kGoneInstance);
  return machine;
}

bool has_prefix(const std::vector<std::string>& ids, const std::string& prefix) {
  for (const std::string& id : ids)
    if (id.rfind(prefix, 0) == 0) return true;
  return false;
}

struct ClassDevsCase {
  const char* label;
  const GUID* guid;
  DWORD flags;
  bool tuner, gone_tuner, pci_card, root_hub;
};
WIN32_CASE_PRINTER(ClassDevsCase)

class ClassDevs : public ::testing::TestWithParam<ClassDevsCase> {};

TEST_P(ClassDevs, SelectByClassAndPresence) {
  const ClassDevsCase& c = GetParam();
  auto machine = machine_with_devices();
  const std::vector<std::string> ids = class_devices(c.guid, c.flags);
  EXPECT_EQ(contains(ids, kTunerInstance), c.tuner);
  EXPECT_EQ(contains(ids, kGoneInstance), c.gone_tuner);
  EXPECT_EQ(has_prefix(ids, kPciInstancePrefix), c.pci_card);
  EXPECT_EQ(has_prefix(ids, "USB\\ROOT_HUB20\\"), c.root_hub);
}

const ClassDevsCase kClassDevsCases[] = {
    {"all classes, present", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, true, false, true, true},
    {"all classes, also absent", nullptr, DIGCF_ALLCLASSES, true, true, true, true},
    {"media class, present", &GUID_DEVCLASS_MEDIA, DIGCF_PRESENT, true, false, false, false},
    {"media class, also absent", &GUID_DEVCLASS_MEDIA, 0, true, true, false, false},
    {"USB class", &GUID_DEVCLASS_USB, DIGCF_PRESENT, false, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Devices, ClassDevs, ::testing::ValuesIn(kClassDevsCases),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(ClassDevsErrors, NeedAClassOrAllClasses) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  data.cbSize = 28;  // the 32-bit size
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  data.cbSize = sizeof data;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1000, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// A set member is known by its devnode: the private place SetupDiEnumDeviceInfo leaves in the
// data only speeds the look-up, and a data whose place names another member, or none, still
// reads its own devnode, while a devnode outside the set is refused.
TEST(DeviceSets, MemberIsKnownByItsDevnodeNotByItsPlace) {
  auto machine = machine_with_devices();
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA first{}, last{};
  first.cbSize = last.cbSize = sizeof(SP_DEVINFO_DATA);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &first));
  DWORD count = 1;
  while (SetupDiEnumDeviceInfo(set, count, &last)) ++count;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, count - 1, &last));
  ASSERT_GE(count, 3u);
  DEVINST gone = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&gone, const_cast<char*>(kGoneInstance), CM_LOCATE_DEVNODE_PHANTOM), DWORD(CR_SUCCESS));

  auto instance_id = [&](DEVINST devnode, ULONG_PTR place) {
    SP_DEVINFO_DATA data = last;
    data.DevInst = devnode;
    data.Reserved = place;
    char id[MAX_DEVICE_ID_LEN] = {};
    return SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr) ? std::string(id)
                                                                             : "error " + std::to_string(GetLastError());
  };
  std::string last_id(MAX_DEVICE_ID_LEN, '\0');
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &last, last_id.data(), DWORD(last_id.size()), nullptr));
  last_id.resize(std::strlen(last_id.c_str()));
  const std::string refused = "error " + std::to_string(ERROR_INVALID_PARAMETER);
  const struct {
    const char* label;
    DEVINST devnode;
    ULONG_PTR place;
    std::string expected;
  } cases[] = {
      {"as enumerated", last.DevInst, last.Reserved, last_id},
      {"another member's place", last.DevInst, first.Reserved, last_id},
      {"a place beyond the set", last.DevInst, 100000, last_id},
      {"a devnode outside the set at a member's place", gone, first.Reserved, refused},
      {"a devnode outside the set", gone, 100000, refused},
  };
  for (const auto& c : cases) EXPECT_EQ(instance_id(c.devnode, c.place), c.expected) << c.label;
  SetupDiDestroyDeviceInfoList(set);
}

// The tuner of a present-device set, for property reads.
struct TunerInSet {
  HDEVINFO set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA data{};
  TunerInSet() {
    set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      char id[256];
      if (SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr) && std::string(id) == kTunerInstance) return;
    }
    ADD_FAILURE() << "the tuner is not in the set";
  }
  ~TunerInSet() { SetupDiDestroyDeviceInfoList(set); }
};

TEST(DeviceProperties, HardwareIdsAreSizedThenRead) {
  auto machine = machine_with_devices();
  TunerInSet tuner_set;
  DWORD type = 0, needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(tuner_set.set, &tuner_set.data, SPDRP_HARDWAREID, &type, nullptr, 0,
                                                 &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  const std::string expected("USB\\VID_1234&PID_5678&REV_0100\0USB\\VID_1234&PID_5678\0\0", 54);
  ASSERT_EQ(needed, expected.size());

  std::string buffer(needed - 1, '\xFF');
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(tuner_set.set, &tuner_set.data, SPDRP_HARDWAREID, &type,
                                                 reinterpret_cast<PBYTE>(buffer.data()), needed - 1, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer, std::string(needed - 1, '\xFF'));

  buffer.assign(needed, '\0');
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(tuner_set.set, &tuner_set.data, SPDRP_HARDWAREID, &type,
                                                reinterpret_cast<PBYTE>(buffer.data()), needed, nullptr));
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(tuner_set.data.ClassGuid, GUID_DEVCLASS_MEDIA);
}

// The ClassGUID value of the Enum key gives the set member's class only when it is a GUID text of
// the one form (any case); any other text gives GUID_NULL.
TEST(DeviceProperties, ClassGuidIsReadFromItsTextOnly) {
  auto machine = machine_with_devices();
  const std::pair<const char*, bool> texts[] = {
      {"{4d36e96c-e325-11ce-bfc1-08002be10318}", true},
      {"{4D36E96C-E325-11CE-BFC1-08002BE10318}", true},
      {"{4D36E96C-E325-11CE-B2-4-80C1BFC1-080}", false},   // signs in the last group
      {"{+D36E96C-E325-11CE-BFC1-08002BE10318}", false},
      {"{ 4D36E96C-E325-11CE-BFC1-08002BE1031}", false},   // a blank before a number
      {"{0x36E96C-E325-11CE-BFC1-08002BE10318}", false},
      {"{4D36E96C-E325-11CE-BFC1-08002BE10318 ", false},
  };
  for (const auto& [text, read] : texts) {
    SCOPED_TRACE(text);
    machine->registry().set_value(winsim::Devices::enum_key(kTunerInstance), "ClassGUID", REG_SZ,
                                  winsim::reg_sz_bytes(text));
    TunerInSet tuner_set;
    EXPECT_EQ(tuner_set.data.ClassGuid, read ? GUID_DEVCLASS_MEDIA : GUID_NULL);
  }
}

struct PropertyCase {
  const char* label;
  DWORD property;
  DWORD type;        // REG_NONE: the call fails with `error`
  const char* text;  // for REG_SZ
  DWORD error;
};
WIN32_CASE_PRINTER(PropertyCase)

class DeviceProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(DeviceProperty, ComesFromTheEnumKey) {
  const PropertyCase& c = GetParam();
  auto machine = machine_with_devices();
  TunerInSet tuner_set;
  char buffer[256] = {};
  DWORD type = 0;
  const BOOL read = SetupDiGetDeviceRegistryPropertyA(tuner_set.set, &tuner_set.data, c.property, &type,
                                                      reinterpret_cast<PBYTE>(buffer), sizeof buffer, nullptr);
  if (c.type == REG_NONE) {
    EXPECT_FALSE(read);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(type, c.type);
  if (c.text) {
    EXPECT_STREQ(buffer, c.text);
  }
}

const PropertyCase kPropertyCases[] = {
    {"service", SPDRP_SERVICE, REG_SZ, "tunerdrv", 0},
    {"class", SPDRP_CLASS, REG_SZ, "Media", 0},
    {"driver", SPDRP_DRIVER, REG_SZ, "{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000", 0},
    {"description", SPDRP_DEVICEDESC, REG_SZ, "Test DVB-T Tuner", 0},
    {"enumerator", SPDRP_ENUMERATOR_NAME, REG_SZ, "USB", 0},
    {"compatible ids", SPDRP_COMPATIBLEIDS, REG_MULTI_SZ, "USB\\Class_ff&SubClass_00&Prot_00", 0},
    {"missing friendly name", SPDRP_FRIENDLYNAME, REG_NONE, nullptr, ERROR_INVALID_DATA},
    {"no such property", 0x100, REG_NONE, nullptr, DWORD(ERROR_INVALID_REG_PROPERTY)},
};
INSTANTIATE_TEST_SUITE_P(Devices, DeviceProperty, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(DeviceProperties, InstanceIdIsSized) {
  auto machine = machine_with_devices();
  TunerInSet tuner_set;
  char small[8];
  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(tuner_set.set, &tuner_set.data, small, sizeof small, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, std::strlen(kTunerInstance) + 1);
}

// The devnodes in pre-order, the way a caller walks them with child, sibling and parent.
std::vector<std::string> walk_tree() {
  std::vector<std::string> ids;
  DEVINST node = 0;
  if (CM_Locate_DevNodeA(&node, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return ids;
  for (;;) {
    char id[MAX_DEVICE_ID_LEN];
    EXPECT_EQ(CM_Get_Device_IDA(node, id, sizeof id, 0), DWORD(CR_SUCCESS));
    ids.push_back(id);
    DEVINST next = 0;
    if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
      node = next;
      continue;
    }
    while (CM_Get_Sibling(&next, node, 0) != CR_SUCCESS) {
      if (CM_Get_Parent(&next, node, 0) != CR_SUCCESS) return ids;
      node = next;
    }
    node = next;
  }
}

TEST(DevnodeTree, WalkVisitsEveryPresentNodeOnce) {
  auto machine = machine_with_devices();
  const std::vector<std::string> ids = walk_tree();
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(ids[0], "HTREE\\ROOT\\0");
  EXPECT_TRUE(contains(ids, kTunerInstance));
  EXPECT_TRUE(has_prefix(ids, kPciInstancePrefix));
  EXPECT_FALSE(contains(ids, kGoneInstance));
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
}

TEST(DevnodeTree, RegistryPropertyReportsTheSizeItNeeds) {
  auto machine = machine_with_devices();
  DEVINST node = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(kTunerInstance), 0), DWORD(CR_SUCCESS));
  char buffer[65536];
  ULONG length = 4, type = 0;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_HARDWAREID, &type, buffer, &length, 0),
            DWORD(CR_BUFFER_SMALL));
  EXPECT_EQ(length, 54u);
  length = sizeof buffer;
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_HARDWAREID, &type, buffer, &length, 0), DWORD(CR_SUCCESS));
  EXPECT_STREQ(buffer, "USB\\VID_1234&PID_5678&REV_0100");
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_FRIENDLYNAME, &type, buffer, &length, 0),
            DWORD(CR_NO_SUCH_VALUE));

  EXPECT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(kGoneInstance), 0), DWORD(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(kGoneInstance), CM_LOCATE_DEVNODE_PHANTOM), DWORD(CR_SUCCESS));
  EXPECT_EQ(CM_Remove_SubTree(node, 0), DWORD(CR_CALL_NOT_IMPLEMENTED));
}

TEST(Removal, RemovedDeviceComesBackOnReenumerationWhileAttached) {
  auto machine = machine_with_devices();
  const std::string driver_key = kClass + kMediaClass + "\\0000";
  ASSERT_EQ(remove_present(kTunerInstance), 1);
  EXPECT_FALSE(machine->registry().open(kEnum + kTunerInstance));
  EXPECT_FALSE(machine->registry().open(driver_key));
  EXPECT_TRUE(machine->registry().open(kEnum + "USB\\VID_1234&PID_5678"));
  EXPECT_FALSE(contains(class_devices(nullptr, DIGCF_ALLCLASSES), kTunerInstance));
  // What Windows leaves: the service and the interface keys.
  EXPECT_TRUE(machine->registry().open(kServices + "tunerdrv"));
  EXPECT_TRUE(machine->registry().open(kDeviceClasses + kTunerInterface));

  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, 0), DWORD(CR_SUCCESS));
  ASSERT_EQ(CM_Reenumerate_DevNode(root, 0), DWORD(CR_SUCCESS));
  EXPECT_TRUE(contains(class_devices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT), kTunerInstance));
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Service"), "tunerdrv");
  EXPECT_EQ(reg_string(*machine, kEnum + kTunerInstance, "Driver"), std::string(kMediaClass) + "\\0000");
  // The unplugged tuner stays away.
  EXPECT_FALSE(contains(class_devices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT), kGoneInstance));
}

// A removed device is gone from the device sets and the tree even while a program still holds its
// Enum key open; plugged in again it has a new key, and its properties come from that one.
TEST(Removal, RemovedDeviceIsGoneWhileItsKeyIsStillOpen) {
  auto machine = machine_with_devices();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Enum\\" + std::string(kTunerInstance)).c_str(),
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  ASSERT_TRUE(contains(class_devices(nullptr, DIGCF_ALLCLASSES), kTunerInstance));
  ASSERT_EQ(remove_present(kTunerInstance), 1);

  EXPECT_FALSE(contains(class_devices(nullptr, DIGCF_ALLCLASSES), kTunerInstance));
  DEVINST node = 0;
  EXPECT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(kTunerInstance), CM_LOCATE_DEVNODE_PHANTOM),
            DWORD(CR_NO_SUCH_DEVNODE));

  machine->devices().plug_usb(*machine, tuner());
  machine->registry().set_value(kEnum + kTunerInstance, "FriendlyName", REG_SZ, winsim::reg_sz_bytes("Again"));
  ASSERT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(kTunerInstance), 0), DWORD(CR_SUCCESS));
  char name[64] = {};
  ULONG length = sizeof name;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_FRIENDLYNAME, nullptr, name, &length, 0), DWORD(CR_SUCCESS));
  EXPECT_STREQ(name, "Again");
  RegCloseKey(key);
}

TEST(Removal, TwoAttachedDevicesOfOneIdAreBothRemoved) {
  auto machine = with_package().usb_device(tuner("A")).usb_device(tuner("B")).make_current();
  const int removed = count_present_where([](HDEVINFO set, SP_DEVINFO_DATA& data, const std::string& id) {
    return id.rfind("USB\\VID_1234&PID_5678\\", 0) == 0 && SetupDiCallClassInstaller(DIF_REMOVE, set, &data);
  });
  EXPECT_EQ(removed, 2);
  EXPECT_FALSE(has_prefix(class_devices(nullptr, DIGCF_ALLCLASSES), "USB\\VID_1234&PID_5678\\"));
}

struct RemovalErrorCase {
  const char* label;
  const char* preset;
  bool administrator;
  bool fault;
  DWORD error;
};
WIN32_CASE_PRINTER(RemovalErrorCase)

class RemovalErrors : public ::testing::TestWithParam<RemovalErrorCase> {};

TEST_P(RemovalErrors, LeaveTheDeviceInPlace) {
  const RemovalErrorCase& c = GetParam();
  auto machine = with_package(c.preset).user("Operator", c.administrator).usb_device(tuner()).make_current();
  if (c.fault) machine->devices().faults().remove_device_error = ERROR_NOT_SUPPORTED;
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  bool found = false;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    char id[256];
    SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr);
    if (std::string(id) != kTunerInstance) continue;
    found = true;
    EXPECT_FALSE(SetupDiRemoveDevice(set, &data));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_TRUE(found);
  EXPECT_TRUE(contains(class_devices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT), kTunerInstance));
}

const RemovalErrorCase kRemovalErrors[] = {
    {"32-bit caller on 64-bit Windows", "vista64", true, false, DWORD(ERROR_IN_WOW64)},
    {"not an administrator", "xp32", false, false, ERROR_ACCESS_DENIED},
    {"injected failure", "xp32", true, true, ERROR_NOT_SUPPORTED},
};
INSTANTIATE_TEST_SUITE_P(Devices, RemovalErrors, ::testing::ValuesIn(kRemovalErrors),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(PlugAndUnplug, AreAnnouncedWithDeviceChangeEvents) {
  auto machine = with_package().make_current();
  ASSERT_TRUE(SetupCopyOEMInfA(kInf, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
  machine->devices().clear_events();
  machine->clock().advance(1000);
  machine->devices().plug_usb(*machine, tuner());
  std::vector<UINT> events;
  for (const winsim::DeviceEvent& event : machine->devices().events()) events.push_back(event.event);
  EXPECT_EQ(events, (std::vector<UINT>{DBT_DEVICEARRIVAL, DBT_DEVNODES_CHANGED}));
  const winsim::DeviceEvent arrival = machine->devices().events().front();
  EXPECT_EQ(arrival.interface_class, kTunerInterface);
  EXPECT_EQ(arrival.symbolic_link, std::string("\\\\?\\USB#VID_1234&PID_5678#SN0001#") + kTunerInterface);

  machine->devices().clear_events();
  EXPECT_TRUE(machine->devices().unplug(*machine, kTunerInstance));
  events.clear();
  for (const winsim::DeviceEvent& event : machine->devices().events()) events.push_back(event.event);
  EXPECT_EQ(events, (std::vector<UINT>{DBT_DEVICEREMOVECOMPLETE, DBT_DEVNODES_CHANGED}));
  EXPECT_FALSE(machine->devices().unplug(*machine, kTunerInstance));
}

TEST(PlugAndUnplug, DeviceTreeSurvivesSavingTheMachine) {
  Sandbox sandbox;
  const std::filesystem::path folder = sandbox.path() / "machine";
  {
    auto machine = with_package().at(folder).pci_device(bridge()).usb_device(tuner()).make_current();
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, kTunerId, kInf, INSTALLFLAG_FORCE, nullptr));
    machine->devices().unplug(*machine, kTunerInstance);
    machine->save();
    winsim::set_current_machine(nullptr);
  }
  winsim::set_current_machine(winsim::Machine::open(folder));
  EXPECT_TRUE(contains(class_devices(&GUID_DEVCLASS_MEDIA, 0), kTunerInstance));
  EXPECT_FALSE(contains(class_devices(&GUID_DEVCLASS_MEDIA, DIGCF_PRESENT), kTunerInstance));
  EXPECT_TRUE(has_prefix(class_devices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT), kPciInstancePrefix));
  winsim::current_machine().devices().plug_usb(winsim::current_machine(), tuner());
  EXPECT_TRUE(contains(class_devices(&GUID_DEVCLASS_MEDIA, DIGCF_PRESENT), kTunerInstance));
  winsim::set_current_machine(nullptr);
}

}  // namespace

namespace {

TEST(EnumKeys, AreReadOnlyEvenForAnAdministrator) {
  auto machine = with_package().usb_device(tuner()).make_current();
  const std::string device_key = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (device_key + "\\SN0001").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (device_key + "\\SN0001").c_str(), 0, KEY_SET_VALUE, &key),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, device_key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key, "SN0001"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_TRUE(machine->registry().open(kEnum + kTunerInstance));
}

}  // namespace
