// The device side of the machine: the device tree of devnodes, the driver store (the OEM INF copies
// in the INF folder) and driver installation from INF files.
//
// The registry is where Windows keeps what it knows of a device, and so it is here: a devnode's
// properties are the values of its Enum key (HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>); its
// driver is the Class key instance that the Enum key's "Driver" value names; its service the Services
// key. A devnode whose Enum key is gone is forgotten by Windows (no device set lists it) until the
// device is found again: plugged in, or re-enumerated while it is still attached.
//
//     machine.devices().plug_usb({.vendor = 0x1234, .product = 0x5678, .serial = "A1"});
//     machine.devices().unplug("USB\\VID_1234&PID_5678\\A1");
//     machine.devices().events();  // the WM_DEVICECHANGE broadcasts so far
//
// PCI devices are there from the start (builder); USB devices come and go at run time. A composite
// USB device (`functions`) is found as a parent devnode that the system's composite driver serves,
// with one child devnode per interface (&MI_00, &MI_01, ...), each installed on its own. A device
// with a second stage loads its firmware: once a driver is installed on it, it leaves the bus and
// comes back later under another product id. Changes can wait for a time of the machine clock
// (schedule); they are made when the machine state is brought up to date (update, which the device
// API, Sleep and the waits do). Every change is made under the machine lock by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>

namespace winsim {

class Machine;
class Programs;
class Registry;
struct RegKey;

// What a device that loads its firmware becomes: once a driver is installed on it (or it arrives with
// one), it leaves the bus and comes back `delay_ms` later with the product id `product`, the rest
// unchanged.
struct UsbSecondStage {
  WORD product = 0;
  std::uint64_t delay_ms = 1500;
};

// A USB device as it reports itself when plugged in.
struct UsbDevice {
  WORD vendor = 0;
  WORD product = 0;
  WORD revision = 0x0100;
  std::string serial{};              // the instance part; empty: a port-based one is made up
  std::optional<int> interface{};    // a function of a composite device: &MI_nn
  std::string description = "USB Device";
  std::string device_class = "FF";   // class, subclass and protocol for the compatible ids
  std::string sub_class = "00";
  std::string protocol = "00";
  std::vector<std::string> interfaces{};  // interface class GUIDs ("{...}") its driver registers
  int functions = 0;  // a composite device: its interfaces MI_00 .. MI_(functions-1), each a child devnode
  std::optional<UsbSecondStage> second_stage{};
};

// A PCI device, present from the start.
struct PciDevice {
  WORD vendor = 0;
  WORD device = 0;
  DWORD subsystem = 0;
  BYTE revision = 0;
  std::string description = "PCI Device";
  std::string class_code = "048000";  // base class, subclass, programming interface
  std::vector<std::string> interfaces{};
};

// Any devnode: what the builder and the tool give for devices of other buses.
struct DeviceDescription {
  std::string instance_id{};  // "USB\VID_1234&PID_5678\A1"
  std::vector<std::string> hardware_ids{};
  std::vector<std::string> compatible_ids{};
  std::string description{};
  std::vector<std::string> interfaces{};
  bool removable = false;

  // One of its hardware or compatible ids is `id` (any case).
  bool has_id(std::string_view id) const;
};

// A tree walk reads the handles and flags only: they lead, on one cache line.
struct DevNode {
  DEVINST handle = 0;
  DEVINST parent = 0;
  bool attached = true;  // physically there
  bool present = true;   // in the tree: attached, and not removed since the last enumeration
  bool disabled = false;
  DeviceDescription device;
  std::optional<UsbDevice> usb{};  // the USB device plugged in as this devnode (not its functions)
};

// A device change that waits for a time of the machine clock.
struct ScheduledDeviceChange {
  std::uint64_t due_ms = 0;
  std::optional<UsbDevice> plug{};  // plug this device in
  std::string unplug{};             // else pull out the device of this instance id
};

// One WM_DEVICECHANGE broadcast.
struct DeviceEvent {
  UINT event = 0;                 // DBT_DEVNODES_CHANGED, DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE
  std::string instance_id;        // empty for DBT_DEVNODES_CHANGED
  std::string interface_class;    // "{...}" for the device-interface events
  std::string symbolic_link;      // "\\?\USB#VID_1234&PID_5678#A1#{...}"
  std::uint64_t time_ms = 0;
};

// What a driver install did.
struct DriverInstallResult {
  DWORD error = ERROR_SUCCESS;
  bool reboot_required = false;
  std::string oem_inf;  // the INF's name in the INF folder ("oem3.inf")
};

// The co-installers a driver package registers ("qInstallDll.dll,CoInstallerEntry_QF468D").
struct CoInstallerRegistration {
  DWORD error = ERROR_SUCCESS;
  bool reboot_required = false;  // a co-installer file of the started device changed
  std::vector<std::string> co_installers;
};

// The id by which a driver package serves a device.
struct DriverMatch {
  DWORD error = ERROR_SUCCESS;
  std::string matching_id;
};

// Faults a test can switch on.
struct DeviceFaults {
  std::optional<DWORD> remove_device_error;  // SetupDiRemoveDevice fails with this error
  bool reboot_after_install = false;         // a driver install asks for a restart
};

// A device instance id names its Enum key: "<enumerator>\\<device id>\\<instance>", at most 200
// characters from "!" to "~" other than ",", no part "." or "..".
bool valid_instance_id(std::string_view instance_id);

class Devices {
 public:
  // The root, the PCI bus, a USB host controller with its root hub: every machine has them.
  void lay_out_standard_tree(Machine& machine);

  DEVINST root() const { return 1; }
  DEVINST usb_root_hub() const { return usb_root_hub_; }
  DEVINST pci_bus() const { return pci_bus_; }

  DevNode* find(DEVINST handle);
  const DevNode* find(DEVINST handle) const;
  DevNode* find(std::string_view instance_id);  // any case
  const std::vector<DevNode>& nodes() const { return nodes_; }

  // The present children of a node, in the order they were found.
  std::vector<DEVINST> children(DEVINST parent) const;
  // The first present child of a node and the next present child of the same parent; 0 when none.
  DEVINST first_child(DEVINST parent) const;
  DEVINST next_sibling(DEVINST handle) const;

  // Adds a devnode (or finds the one of the same instance id again) below `parent`, writes its
  // Enum key and installs the best driver of the driver store. Returns its handle. Throws
  // std::invalid_argument for an id that is not valid_instance_id.
  DEVINST add(Machine& machine, DEVINST parent, DeviceDescription device, std::optional<UsbDevice> usb = {});
  DEVINST add_pci(Machine& machine, const PciDevice& device);

  // A USB device is plugged into the root hub: found, installed from the driver store when it
  // holds a driver for it, and announced. Throws std::invalid_argument for an interface number
  // beyond 0xFF, more than 256 interfaces or a serial that makes no valid instance id.
  DEVINST plug_usb(Machine& machine, const UsbDevice& device);
  // A device and the devices below it are pulled out. False for an unknown or absent device and
  // for one the bus owns (the root, buses, host controllers, hubs: every device not removable).
  bool unplug(Machine& machine, std::string_view instance_id);

  // A change made once the machine clock reaches its time.
  void schedule(ScheduledDeviceChange change);
  // Makes the changes whose time has come, in time order.
  void update(Machine& machine);
  const std::vector<ScheduledDeviceChange>& scheduled() const { return scheduled_; }

  // SetupDiRemoveDevice: the devnode leaves the tree, its Enum instance key and driver key go.
  DWORD remove(Machine& machine, DEVINST handle);
  // Attached devices below `handle` that are not in the tree come back (and get drivers); with
  // `retry_installation` present devices without a driver try the driver store again.
  void reenumerate(Machine& machine, DEVINST handle, bool retry_installation = false);
  DWORD disable(Machine& machine, DEVINST handle);
  DWORD enable(Machine& machine, DEVINST handle);

  // The default work of a driver install, without the device's installers: installs the driver
  // of the INF at `inf_path` on the devnode for its hardware id `matching_id` (an id that the INF's
  // models name). The INF is copied to the driver store first. Every install of the machine goes
  // through SetupAPI's install functions, which call this (setupapi/device_install.h).
  DriverInstallResult install_driver(Machine& machine, DEVINST handle, const std::string& inf_path,
                                     const std::string& matching_id);
  // The default work for the best driver the INF has for the devnode; ERROR_NO_MORE_ITEMS when
  // it has none.
  DriverInstallResult install_driver_from(Machine& machine, DEVINST handle, const std::string& inf_path);
  // Copies the package's co-installer files and names its co-installers (DIF_REGISTER_COINSTALLERS).
  CoInstallerRegistration register_co_installers(Machine& machine, DEVINST handle, const std::string& inf_path,
                                                 const std::string& matching_id);
  // The INF's best id for the devnode: its first hardware id, then compatible id, that a model
  // names; ERROR_NO_MORE_ITEMS when it has none.
  DriverMatch best_driver(Machine& machine, DEVINST handle, const std::string& inf_path) const;

  // The devnode's driver is installed and started.
  bool started(Machine& machine, DEVINST handle) const;
  // A started devnode has `service` (any case) as its driver's service: Plug and Play keeps it loaded.
  bool drives_started_device(Machine& machine, std::string_view service) const;
  // Enum key path of an instance id, "HKLM\SYSTEM\CurrentControlSet\Enum\<id>".
  static std::string enum_key(std::string_view instance_id);
  // The devnode's Enum key; null when it is gone (Windows has forgotten the device). Valid until
  // the registry changes.
  RegKey* hardware_key(const Registry& registry, DEVINST handle) const;
  // The Class key instance of a devnode ("{guid}\0000"); empty when it has no driver.
  std::string driver_key(Machine& machine, DEVINST handle) const;

  void record(Machine& machine, UINT event, const DevNode* node, const std::string& interface_class = {});
  const std::vector<DeviceEvent>& events() const { return events_; }
  void clear_events() { events_.clear(); }

  DeviceFaults& faults() { return faults_; }

  // For saving and opening a machine. Throws std::invalid_argument for a tree that is not one: a
  // bad instance id, a parent that is no node, a cycle, or nesting deeper than kDeepestTree.
  static constexpr size_t kDeepestTree = 64;
  void restore(std::vector<DevNode> nodes, std::vector<ScheduledDeviceChange> scheduled = {});

 private:
  DevNode& new_node(DEVINST parent, DeviceDescription device);
  void write_enum_key(Machine& machine, const DevNode& node);
  void install_from_store(Machine& machine, DEVINST handle);
  bool install_system_driver(Machine& machine, DEVINST handle);
  void add_functions(Machine& machine, DEVINST parent, const UsbDevice& usb);
  void start_second_stage(Machine& machine, DEVINST handle);
  void arrive(Machine& machine, DEVINST handle);
  void depart(Machine& machine, DEVINST handle, bool unplugged);
  // Every child of a node, present or not, in handle order.
  const std::vector<DEVINST>& all_children(DEVINST parent) const;
  DEVINST present_child_from(const std::vector<DEVINST>& children, size_t position) const;
  void index_node(const DevNode& node);
  unsigned hub_port(const std::string& device_ids) const;
  void move_node(DevNode& node, DEVINST parent);
  // Records the places of the children from `from` on in their parent's list.
  void number_siblings(const std::vector<DEVINST>& siblings, size_t from);

  // Instance ids compare without case.
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const;
  };
  struct IdEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::vector<DevNode> nodes_;  // handle - 1 is the index
  std::vector<std::vector<DEVINST>> children_;  // handle - 1 is the index
  std::vector<size_t> sibling_places_;  // handle - 1 is the index: the node's place in its parent's children_
  // The Enum key last found for a devnode: watched, not held, so a tree walk writes to no key.
  struct CachedKey {
    std::weak_ptr<RegKey> owner;
    RegKey* key = nullptr;
  };
  // The Enum keys last found, by handle - 1; a deleted or freed one is looked up again.
  mutable std::vector<CachedKey> hardware_keys_;
  std::unordered_map<std::string, DEVINST, IdHash, IdEqual> by_instance_id_;  // the first node of each id
  // The hub port last given to a USB device without a serial number, by its "USB\VID_x&PID_y[&MI_z]".
  std::unordered_map<std::string, unsigned, IdHash, IdEqual> last_hub_ports_;
  DEVINST pci_bus_ = 0;
  DEVINST usb_root_hub_ = 0;
  std::vector<DeviceEvent> events_;
  std::vector<ScheduledDeviceChange> scheduled_;
  DeviceFaults faults_;
};

// The INF files of the driver store: "oemN.inf" with its compiled "oemN.pnf" in the INF folder.
struct OemInfCopy {
  DWORD error = ERROR_SUCCESS;
  std::string name;  // "oem3.inf"
  std::string path;  // "C:\WINDOWS\inf\oem3.inf"
  bool existed = false;  // the same package was there already
};
// SetupCopyOEMInf: copies the INF (no copy when an identical one is in the store).
OemInfCopy copy_oem_inf(Machine& machine, const std::string& source_path, DWORD copy_style);
// SetupUninstallOEMInf: removes "oemN.inf" and its PNF; refuses an INF that devices use unless forced.
DWORD uninstall_oem_inf(Machine& machine, const std::string& name, bool force);
// The OEM INF names of the driver store, in name order.
std::vector<std::string> oem_infs(Machine& machine);

// What the driver store tells of a package (pnputil -e).
struct DriverPackage {
  std::string name;  // "oem0.inf"
  std::string provider;
  std::string class_name;
  std::string driver_ver;  // "03/15/2008,1.2.3.4"
  std::string source;      // where it was copied from
};
std::vector<DriverPackage> driver_packages(Machine& machine);

// The driver installers: DPInst (DPInst.exe, DPInstX64.exe), which driver packages carry, and the
// install tool's x64 installer Inst_X64.exe; the device EEPROM tool's reset word is a secret of
// its command line.
void add_device_programs(Programs& programs);

}  // namespace winsim
