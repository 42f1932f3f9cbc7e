#include "winsim/devices.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <dbt.h>
#include <cfgmgr32.h>

#include "device_registry.h"
#include "inf.h"
#include "winsim/machine.h"
#include "setupapi/device_install.h"

namespace winsim {

bool DeviceDescription::has_id(std::string_view id) const {
  for (const auto* list : {&hardware_ids, &compatible_ids})
    for (const std::string& known : *list)
      if (equal_ignoring_case(known, id)) return true;
  return false;
}

namespace {

constexpr DWORD kConfigFlagFailedInstall = 0x40;
// The instance id of a USB device without a serial number ends in its hub port: "5&1D0E5E4A&0&2".
constexpr char kHubPortPrefix[] = "5&1D0E5E4A&0&";

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

std::string hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string hex8(DWORD value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// A driver that comes with Windows.
struct SystemDriver {
  const char* class_name;
  const char* class_guid;
  const char* service;
  const char* inf;
  const char* manufacturer;
};

// The devices every machine has, with the driver Windows gave them.
struct StandardDevice {
  const char* instance_id;
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
  const char* description;
  SystemDriver driver;
};

const char* const kSystemClass = "{4D36E97D-E325-11CE-BFC1-08002BE10318}";
const char* const kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
const char* const kStandardDevices = "(Standard system devices)";

// The drivers Windows finds for a device by its compatible id when the driver store has none.
struct CompatibleSystemDriver {
  const char* compatible_id;
  SystemDriver driver;
};
const CompatibleSystemDriver kCompatibleSystemDrivers[] = {
    {"USB\\COMPOSITE", {"USB", kUsbClass, "usbccgp", "usb.inf", "(Standard USB Host Controller)"}},
};

// Writes the driver key and the driver values of the Enum key of a device that a system driver serves.
void write_system_driver(Registry& registry, const DevNode& node, const SystemDriver& driver,
                         const std::string& driver_key, const std::string& matching_id) {
  const std::string class_key = std::string(kClassRoot) + "\\" + driver.class_guid;
  const std::string instance = std::string(kClassRoot) + "\\" + driver_key;
  registry.set_value(class_key, "Class", REG_SZ, reg_sz_bytes(driver.class_name));
  registry.set_value(instance, "DriverDesc", REG_SZ, reg_sz_bytes(node.device.description));
  registry.set_value(instance, "MatchingDeviceId", REG_SZ, reg_sz_bytes(lower_ascii(matching_id)));
  registry.set_value(instance, "InfPath", REG_SZ, reg_sz_bytes(driver.inf));
  registry.set_value(instance, "ProviderName", REG_SZ, reg_sz_bytes("Microsoft"));
  const std::string key = Devices::enum_key(node.device.instance_id);
  registry.set_value(key, "Class", REG_SZ, reg_sz_bytes(driver.class_name));
  registry.set_value(key, "ClassGUID", REG_SZ, reg_sz_bytes(driver.class_guid));
  registry.set_value(key, "Driver", REG_SZ, reg_sz_bytes(driver_key));
  registry.set_value(key, "Service", REG_SZ, reg_sz_bytes(driver.service));
  registry.set_value(key, "Mfg", REG_SZ, reg_sz_bytes(driver.manufacturer));
  registry.set_value(key, "ConfigFlags", REG_DWORD, reg_dword_bytes(0));
}

// A stable 32-bit hash of a text (FNV-1a), for the made-up parts of instance ids.
std::uint32_t text_hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// The compatible ids of a USB device or function by its class, subclass and protocol.
std::vector<std::string> usb_class_ids(const UsbDevice& usb) {
  const std::string cls = "USB\\Class_" + lower_ascii(usb.device_class);
  return {cls + "&SubClass_" + lower_ascii(usb.sub_class) + "&Prot_" + lower_ascii(usb.protocol),
          cls + "&SubClass_" + lower_ascii(usb.sub_class), cls};
}

std::string interface_link(const std::string& instance_id, const std::string& interface_class) {
  std::string link = "\\\\?\\" + instance_id + "#" + interface_class;
  for (size_t i = 4; i < link.size(); ++i)
    if (link[i] == '\\') link[i] = '#';
  return link;
}

}  // namespace

bool valid_instance_id(std::string_view instance_id) {
  if (instance_id.empty() || instance_id.size() > MAX_DEVICE_ID_LEN) return false;
  const std::vector<std::string> parts = split_key_path(instance_id);
  if (parts.size() != 3 || std::count(instance_id.begin(), instance_id.end(), '\\') != 2) return false;
  for (const std::string& part : parts)
    if (part == "." || part == "..") return false;
  return std::all_of(instance_id.begin(), instance_id.end(), [](char c) { return c > ' ' && c <= '~' && c != ','; });
}

std::string Devices::enum_key(std::string_view instance_id) {
  return std::string(kEnumRoot) + "\\" + std::string(instance_id);
}

size_t Devices::IdHash::operator()(std::string_view id) const {
  size_t hash = 14695981039346656037u;
  for (char c : id) hash = (hash ^ size_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)) * 1099511628211u;
  return hash;
}

bool Devices::IdEqual::operator()(std::string_view a, std::string_view b) const { return equal_ignoring_case(a, b); }

DevNode& Devices::new_node(DEVINST parent, DeviceDescription device) {
  DevNode node;
  node.handle = DEVINST(nodes_.size() + 1);
  node.parent = parent;
  node.device = std::move(device);
  nodes_.push_back(std::move(node));
  children_.emplace_back();
  sibling_places_.emplace_back();
  hardware_keys_.emplace_back();
  index_node(nodes_.back());
  return nodes_.back();
}

// Adds a node to its parent's children (handles grow, so the list stays in handle order) and to
// the instance ids.
void Devices::index_node(const DevNode& node) {
  if (node.parent >= 1 && node.parent <= children_.size()) {
    std::vector<DEVINST>& siblings = children_[node.parent - 1];
    sibling_places_[node.handle - 1] = siblings.size();
    siblings.push_back(node.handle);
  }
  by_instance_id_.try_emplace(node.device.instance_id, node.handle);
  const std::string& id = node.device.instance_id;
  const size_t port_at = id.find(std::string("\\") + kHubPortPrefix);
  if (port_at != std::string::npos) {
    const std::string_view port = std::string_view(id).substr(port_at + 1 + std::strlen(kHubPortPrefix));
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error == std::errc() && end == port.data() + port.size()) last_hub_ports_[id.substr(0, port_at)] = number;
  }
}

// A node found again below another parent.
void Devices::move_node(DevNode& node, DEVINST parent) {
  if (node.parent == parent) return;
  if (node.parent >= 1 && node.parent <= children_.size()) {
    std::vector<DEVINST>& siblings = children_[node.parent - 1];
    const size_t place = sibling_places_[node.handle - 1];
    siblings.erase(siblings.begin() + std::ptrdiff_t(place));
    number_siblings(siblings, place);
  }
  node.parent = parent;
  if (parent < 1 || parent > children_.size()) return;
  std::vector<DEVINST>& siblings = children_[parent - 1];
  const size_t place = size_t(std::upper_bound(siblings.begin(), siblings.end(), node.handle) - siblings.begin());
  siblings.insert(siblings.begin() + std::ptrdiff_t(place), node.handle);
  number_siblings(siblings, place);
}

void Devices::number_siblings(const std::vector<DEVINST>& siblings, size_t from) {
  for (size_t place = from; place < siblings.size(); ++place) sibling_places_[siblings[place] - 1] = place;
}

void Devices::lay_out_standard_tree(Machine& machine) {
  nodes_.clear();
  children_.clear();
  sibling_places_.clear();
  hardware_keys_.clear();
  by_instance_id_.clear();
  last_hub_ports_.clear();
  new_node(0, {"HTREE\\ROOT\\0", {}, {}, "", {}, false});
  const SystemDriver pci = {"System", kSystemClass, "pci", "machine.inf", kStandardDevices};
  const SystemDriver ehci = {"USB", kUsbClass, "usbehci", "usbport.inf", kStandardDevices};
  const SystemDriver hub = {"USB", kUsbClass, "usbhub", "usbport.inf", kStandardDevices};
  const StandardDevice standard[] = {
      {"ACPI\\PNP0A03\\0", {"ACPI\\PNP0A03", "*PNP0A03"}, {}, "PCI bus", pci},
      {"PCI\\VEN_8086&DEV_293C&SUBSYS_00000000&REV_02\\3&21436425&0&EF",
       {"PCI\\VEN_8086&DEV_293C&SUBSYS_00000000&REV_02", "PCI\\VEN_8086&DEV_293C&SUBSYS_00000000",
        "PCI\\VEN_8086&DEV_293C&CC_0C0320", "PCI\\VEN_8086&DEV_293C&CC_0C03"},
       {"PCI\\VEN_8086&DEV_293C&REV_02", "PCI\\VEN_8086&DEV_293C", "PCI\\VEN_8086&CC_0C0320",
        "PCI\\VEN_8086&CC_0C03", "PCI\\VEN_8086", "PCI\\CC_0C0320", "PCI\\CC_0C03"},
       "Standard Enhanced PCI to USB Host Controller", ehci},
      {"USB\\ROOT_HUB20\\4&2B8260C1&0", {"USB\\ROOT_HUB20&VID8086&PID293C&REV0002", "USB\\ROOT_HUB20"}, {},
       "USB Root Hub", hub},
  };
  DEVINST parent = root();
  Registry& registry = machine.registry();
  registry.create(enum_key(nodes_[0].device.instance_id));
  for (size_t i = 0; i < std::size(standard); ++i) {
    const StandardDevice& device = standard[i];
    DevNode& node = new_node(parent, {device.instance_id, device.hardware_ids, device.compatible_ids,
                                      device.description, {}, false});
    write_enum_key(machine, node);
    char number[8];
    std::snprintf(number, sizeof number, "%04u", unsigned(i));
    write_system_driver(registry, node, device.driver, std::string(device.driver.class_guid) + "\\" + number,
                        device.hardware_ids.back());
    parent = node.handle;
  }
  pci_bus_ = 2;
  usb_root_hub_ = parent;
}

DevNode* Devices::find(DEVINST handle) {
  return handle >= 1 && handle <= nodes_.size() ? &nodes_[handle - 1] : nullptr;
}

const DevNode* Devices::find(DEVINST handle) const {
  return handle >= 1 && handle <= nodes_.size() ? &nodes_[handle - 1] : nullptr;
}

DevNode* Devices::find(std::string_view instance_id) {
  auto found = by_instance_id_.find(instance_id);
  return found == by_instance_id_.end() ? nullptr : find(found->second);
}

const std::vector<DEVINST>& Devices::all_children(DEVINST parent) const {
  static const std::vector<DEVINST> none;
  return parent >= 1 && parent <= children_.size() ? children_[parent - 1] : none;
}

std::vector<DEVINST> Devices::children(DEVINST parent) const {
  std::vector<DEVINST> result;
  for (DEVINST child : all_children(parent))
    if (find(child)->present) result.push_back(child);
  return result;
}

DEVINST Devices::present_child_from(const std::vector<DEVINST>& children, size_t position) const {
  for (; position < children.size(); ++position)
    if (find(children[position])->present) return children[position];
  return 0;
}

DEVINST Devices::first_child(DEVINST parent) const { return present_child_from(all_children(parent), 0); }

DEVINST Devices::next_sibling(DEVINST handle) const {
  const DevNode* node = find(handle);
  if (!node) return 0;
  return present_child_from(all_children(node->parent), sibling_places_[handle - 1] + 1);
}

namespace {

// Windows keeps the Enum keys to itself: SYSTEM owns them and may change them, everyone else
// (administrators included) only reads them.
SecurityInfo enum_key_security() {
  SecurityInfo security;
  security.owner = kSystemSid;
  security.group = kSystemSid;
  security.dacl = std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, kSystemSid},
                                   {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, kEveryoneSid}};
  return security;
}

}  // namespace

void Devices::write_enum_key(Machine& machine, const DevNode& node) {
  Registry& registry = machine.registry();
  const std::string key = enum_key(node.device.instance_id);
  registry.create(key);
  for (const std::string& path : {key, parent_path(key)}) {
    std::shared_ptr<RegKey> locked = registry.open(path);
    if (!locked->security) locked->security = enum_key_security();
  }
  if (!node.device.hardware_ids.empty())
    registry.set_value(key, "HardwareID", REG_MULTI_SZ, reg_multi_sz_bytes(node.device.hardware_ids));
  if (!node.device.compatible_ids.empty())
    registry.set_value(key, "CompatibleIDs", REG_MULTI_SZ, reg_multi_sz_bytes(node.device.compatible_ids));
  if (!registry.value(key, "DeviceDesc") && !node.device.description.empty())
    registry.set_value(key, "DeviceDesc", REG_SZ, reg_sz_bytes(node.device.description));
  if (!registry.value(key, "ConfigFlags")) registry.set_value(key, "ConfigFlags", REG_DWORD, reg_dword_bytes(0));
  if (node.device.removable) registry.set_value(key, "Capabilities", REG_DWORD, reg_dword_bytes(0x84));
}

RegKey* Devices::hardware_key(const Registry& registry, DEVINST handle) const {
  const DevNode* node = find(handle);
  if (!node) return nullptr;
  CachedKey& cached = hardware_keys_[handle - 1];
  if (!cached.owner.expired() && !cached.key->deleted) return cached.key;
  std::shared_ptr<RegKey> key = registry.open(enum_key(node->device.instance_id));
  cached = {key, key.get()};
  return key.get();
}

std::string Devices::driver_key(Machine& machine, DEVINST handle) const {
  const DevNode* node = find(handle);
  if (!node) return {};
  auto driver = reg_text(hardware_key(machine.registry(), handle), "Driver");
  if (!driver || driver->empty()) return {};
  if (!machine.registry().open(std::string(kClassRoot) + "\\" + *driver)) return {};
  return *driver;
}

bool Devices::started(Machine& machine, DEVINST handle) const {
  const DevNode* node = find(handle);
  return node && node->present && !node->disabled && !driver_key(machine, handle).empty();
}

bool Devices::drives_started_device(Machine& machine, std::string_view service) const {
  for (const DevNode& node : nodes_) {
    if (!node.present || node.disabled) continue;
    const auto named = reg_text(hardware_key(machine.registry(), node.handle), "Service");
    if (named && equal_ignoring_case(*named, service) && started(machine, node.handle)) return true;
  }
  return false;
}

void Devices::record(Machine& machine, UINT event, const DevNode* node, const std::string& interface_class) {
  DeviceEvent record;
  record.event = event;
  if (node) record.instance_id = node->device.instance_id;
  record.interface_class = interface_class;
  if (node && !interface_class.empty()) record.symbolic_link = interface_link(node->device.instance_id, interface_class);
  record.time_ms = machine.clock().now_ms();
  machine.desktop().broadcast_device_change(event, record.interface_class, record.symbolic_link);
  events_.push_back(std::move(record));
}

// The driver store's best driver for a device: the first hardware id that some OEM INF names,
// else the first compatible id.
void Devices::install_from_store(Machine& machine, DEVINST handle) {
  DevNode* node = find(handle);
  if (!node) return;
  std::vector<std::string> ids = node->device.hardware_ids;
  ids.insert(ids.end(), node->device.compatible_ids.begin(), node->device.compatible_ids.end());
  // The store's INF files and their models, read once for all the ids.
  struct StoredInf {
    std::string path;
    std::vector<InfModel> models;
  };
  std::vector<StoredInf> store;
  const std::string inf_folder = machine.folders().inf;
  for (const std::string& name : oem_infs(machine)) {
    const std::string path = inf_folder + "\\" + name;
    auto text = machine.files().read(path);
    if (auto inf = text ? InfFile::parse(std::move(*text)) : std::nullopt) store.push_back({path, inf_models(*inf, machine.os())});
  }
  for (const std::string& id : ids) {
    for (const StoredInf& inf : store) {
      for (const InfModel& model : inf.models) {
        for (const std::string& model_id : model.ids) {
          if (!equal_ignoring_case(model_id, id)) continue;
          if (api::install_device(machine, handle, inf.path, id).error == ERROR_SUCCESS) return;
        }
      }
    }
  }
  if (install_system_driver(machine, handle)) return;
  const std::string key = enum_key(node->device.instance_id);
  machine.registry().set_value(key, "ConfigFlags", REG_DWORD, reg_dword_bytes(kConfigFlagFailedInstall));
}

bool Devices::install_system_driver(Machine& machine, DEVINST handle) {
  DevNode* node = find(handle);
  for (const CompatibleSystemDriver& system : kCompatibleSystemDrivers) {
    for (const std::string& id : node->device.compatible_ids) {
      if (!equal_ignoring_case(id, system.compatible_id)) continue;
      write_system_driver(machine.registry(), *node,
                          system.driver, new_driver_key(machine.registry(), system.driver.class_guid), id);
      if (node->present && !node->disabled)
        for (const std::string& interface_class : node->device.interfaces)
          record(machine, DBT_DEVICEARRIVAL, node, interface_class);
      return true;
    }
  }
  return false;
}

void Devices::arrive(Machine& machine, DEVINST handle) {
  DevNode* node = find(handle);
  node->present = true;
  write_enum_key(machine, *node);
  if (driver_key(machine, handle).empty()) {
    install_from_store(machine, handle);
    return;  // an install announces the device's interfaces
  }
  node = find(handle);
  if (!started(machine, handle)) return;
  for (const std::string& interface_class : node->device.interfaces)
    record(machine, DBT_DEVICEARRIVAL, node, interface_class);
  start_second_stage(machine, handle);  // its driver loads the firmware again
}

void Devices::depart(Machine& machine, DEVINST handle, bool unplugged) {
  for (DEVINST child : children(handle)) depart(machine, child, unplugged);
  if (unplugged)
    for (DEVINST child : all_children(handle)) find(child)->attached = false;
  DevNode* node = find(handle);
  const bool was_started = started(machine, handle);
  node->present = false;
  if (unplugged) node->attached = false;
  if (was_started)
    for (const std::string& interface_class : node->device.interfaces)
      record(machine, DBT_DEVICEREMOVECOMPLETE, node, interface_class);
}

DEVINST Devices::add(Machine& machine, DEVINST parent, DeviceDescription device, std::optional<UsbDevice> usb) {
  if (!valid_instance_id(device.instance_id))
    throw std::invalid_argument("refused device instance id '" + device.instance_id + "'");
  DevNode* node = find(device.instance_id);
  if (node) {
    node->device = std::move(device);
    move_node(*node, parent);
  } else {
    node = &new_node(parent, std::move(device));
  }
  node->usb = std::move(usb);
  node->attached = true;
  const DEVINST handle = node->handle;
  const DevNode* parent_node = find(parent);
  if (parent_node && parent_node->present) {
    arrive(machine, handle);
    record(machine, DBT_DEVNODES_CHANGED, nullptr);
  } else {
    node->present = false;
  }
  return handle;
}

DEVINST Devices::add_pci(Machine& machine, const PciDevice& pci) {
  const std::string base = "PCI\\VEN_" + hex4(pci.vendor) + "&DEV_" + hex4(pci.device);
  const std::string subsys = base + "&SUBSYS_" + hex8(pci.subsystem);
  const std::string rev = "&REV_" + hex2(pci.revision);
  const std::string cc = upper_ascii(pci.class_code);
  DeviceDescription device;
  device.instance_id = subsys + rev + "\\4&1F7DBC9F&0&" + hex2(unsigned(nodes_.size() * 8)) + "F0";
  device.hardware_ids = {subsys + rev, subsys, base + "&CC_" + cc, base + "&CC_" + cc.substr(0, 4)};
  device.compatible_ids = {base + rev, base, "PCI\\VEN_" + hex4(pci.vendor) + "&CC_" + cc,
                           "PCI\\VEN_" + hex4(pci.vendor) + "&CC_" + cc.substr(0, 4), "PCI\\VEN_" + hex4(pci.vendor),
                           "PCI\\CC_" + cc, "PCI\\CC_" + cc.substr(0, 4)};
  device.description = pci.description;
  device.interfaces = pci.interfaces;
  return add(machine, pci_bus_, std::move(device));
}

// A device without a serial number is known by its hub port: plugged in again where it was (its port
// is free while it is out), it is the same device; else it takes a port that no device has used.
unsigned Devices::hub_port(const std::string& device_ids) const {
  const auto last = last_hub_ports_.find(device_ids);
  if (last != last_hub_ports_.end()) {
    const auto before = by_instance_id_.find(device_ids + "\\" + kHubPortPrefix + std::to_string(last->second));
    if (before != by_instance_id_.end() && !find(before->second)->attached) return last->second;
  }
  return unsigned(all_children(usb_root_hub_).size()) + 1;
}

DEVINST Devices::plug_usb(Machine& machine, const UsbDevice& usb) {
  if (usb.interface && (*usb.interface < 0 || *usb.interface > 0xFF))
    throw std::invalid_argument("interface number " + std::to_string(*usb.interface) + " is beyond 0xFF");
  if (usb.functions < 0 || usb.functions > 0x100)
    throw std::invalid_argument("a composite device has 0 to 256 interfaces, not " + std::to_string(usb.functions));
  const std::string ids = "USB\\VID_" + hex4(usb.vendor) + "&PID_" + hex4(usb.product);
  const std::string rev = "&REV_" + hex4(usb.revision);
  const std::string mi = usb.interface ? "&MI_" + hex2(unsigned(*usb.interface)) : "";
  DeviceDescription device;
  std::string serial = usb.serial;
  if (serial.empty())
    serial = usb.interface ? "6&2C24CE8&0&000" + std::to_string(*usb.interface) : kHubPortPrefix + std::to_string(hub_port(ids + mi));
  device.instance_id = ids + mi + "\\" + serial;
  device.hardware_ids = {ids + rev + mi, ids + mi};
  if (usb.functions > 0) {
    device.compatible_ids = {"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00",
                             "USB\\DevClass_00", "USB\\COMPOSITE"};
  } else {
    device.compatible_ids = usb_class_ids(usb);
    device.interfaces = usb.interfaces;
  }
  device.description = usb.description;
  device.removable = true;
  const DEVINST handle = add(machine, usb_root_hub_, std::move(device), usb);
  if (usb.functions > 0) add_functions(machine, handle, usb);
  return handle;
}

// The interfaces of a composite device: children of its devnode, found once the composite driver
// has started it.
void Devices::add_functions(Machine& machine, DEVINST parent, const UsbDevice& usb) {
  const std::string ids = "USB\\VID_" + hex4(usb.vendor) + "&PID_" + hex4(usb.product);
  const std::string rev = "&REV_" + hex4(usb.revision);
  const std::string prefix = "7&" + hex8(text_hash(find(parent)->device.instance_id)) + "&0&000";
  for (int function = 0; function < usb.functions; ++function) {
    const std::string mi = "&MI_" + hex2(unsigned(function));
    DeviceDescription device;
    device.instance_id = ids + mi + "\\" + prefix + std::to_string(function);
    device.hardware_ids = {ids + rev + mi, ids + mi};
    device.compatible_ids = usb_class_ids(usb);
    device.description = usb.description;
    device.interfaces = usb.interfaces;
    add(machine, parent, std::move(device));
  }
}

// The second stage of a device whose driver has just started: it leaves now and comes back later
// as its other product.
void Devices::start_second_stage(Machine& machine, DEVINST handle) {
  const DevNode* node = find(handle);
  if (!node || !node->present || !node->usb || !node->usb->second_stage) return;
  const std::uint64_t now = machine.clock().now_ms();
  UsbDevice second = *node->usb;
  second.product = node->usb->second_stage->product;
  second.second_stage.reset();
  schedule({now, std::nullopt, node->device.instance_id});
  schedule({now + node->usb->second_stage->delay_ms, second, {}});
}

void Devices::schedule(ScheduledDeviceChange change) {
  // After every change of the same time or earlier, so equal times keep their order.
  auto later = std::find_if(scheduled_.begin(), scheduled_.end(),
                            [&](const ScheduledDeviceChange& other) { return other.due_ms > change.due_ms; });
  scheduled_.insert(later, std::move(change));
}

void Devices::update(Machine& machine) {
  while (!scheduled_.empty() && scheduled_.front().due_ms <= machine.clock().now_ms()) {
    const ScheduledDeviceChange change = scheduled_.front();
    scheduled_.erase(scheduled_.begin());
    if (change.plug) {
      plug_usb(machine, *change.plug);
    } else {
      unplug(machine, change.unplug);
    }
  }
}

bool Devices::unplug(Machine& machine, std::string_view instance_id) {
  DevNode* node = find(instance_id);
  if (!node || !node->attached || !node->device.removable) return false;
  const DEVINST handle = node->handle;
  if (node->present) {
    depart(machine, handle, true);
    record(machine, DBT_DEVNODES_CHANGED, nullptr);
    machine.services().update(machine);  // drivers without devices stop
  } else {
    node->attached = false;
  }
  return true;
}

DWORD Devices::remove(Machine& machine, DEVINST handle) {
  if (faults_.remove_device_error) return *faults_.remove_device_error;
  DevNode* node = find(handle);
  if (!node || !hardware_key(machine.registry(), handle)) return DWORD(CR_NO_SUCH_DEVNODE);
  if (handle == root()) return DWORD(CR_NOT_DISABLEABLE);
  const bool was_present = node->present;
  if (was_present) depart(machine, handle, false);
  // The hardware keys and the software keys of the device and of every device below it go.
  std::vector<DEVINST> subtree = {handle};
  for (size_t i = 0; i < subtree.size(); ++i)
    for (DEVINST child : all_children(subtree[i])) subtree.push_back(child);
  for (DEVINST member : subtree) {
    const std::string instance_id = find(member)->device.instance_id;
    const std::string driver = driver_key(machine, member);
    if (!driver.empty()) machine.registry().remove(std::string(kClassRoot) + "\\" + driver);
    machine.registry().remove(enum_key(instance_id));
    find(member)->present = false;
  }
  if (was_present) record(machine, DBT_DEVNODES_CHANGED, nullptr);
  machine.services().update(machine);
  return ERROR_SUCCESS;
}

void Devices::reenumerate(Machine& machine, DEVINST handle, bool retry_installation) {
  bool changed = false;
  std::vector<DEVINST> pending = {handle};
  while (!pending.empty()) {
    const DEVINST current = pending.back();
    pending.pop_back();
    // By position: an arriving device may add nodes, and children with them.
    for (size_t i = 0; i < all_children(current).size(); ++i) {
      const DEVINST child = all_children(current)[i];
      DevNode& node = *find(child);
      if (node.attached && !node.present) {
        arrive(machine, child);
        changed = true;
      } else if (retry_installation && node.present && driver_key(machine, child).empty()) {
        install_from_store(machine, child);
        changed = changed || !driver_key(machine, child).empty();
      }
      if (find(child)->present) pending.push_back(child);
    }
  }
  if (changed) record(machine, DBT_DEVNODES_CHANGED, nullptr);
}

DWORD Devices::disable(Machine& machine, DEVINST handle) {
  DevNode* node = find(handle);
  if (!node || !node->present) return DWORD(CR_NO_SUCH_DEVNODE);
  if (handle == root() || !node->device.removable) return DWORD(CR_NOT_DISABLEABLE);
  if (node->disabled) return CR_SUCCESS;
  for (DEVINST child : children(handle)) depart(machine, child, false);
  const bool was_started = started(machine, handle);
  node->disabled = true;
  if (was_started)
    for (const std::string& interface_class : node->device.interfaces)
      record(machine, DBT_DEVICEREMOVECOMPLETE, node, interface_class);
  machine.registry().set_value(enum_key(node->device.instance_id), "ConfigFlags", REG_DWORD, reg_dword_bytes(1));
  record(machine, DBT_DEVNODES_CHANGED, nullptr);
  machine.services().update(machine);
  return CR_SUCCESS;
}

DWORD Devices::enable(Machine& machine, DEVINST handle) {
  DevNode* node = find(handle);
  if (!node || !node->present) return DWORD(CR_NO_SUCH_DEVNODE);
  if (!node->disabled) return CR_SUCCESS;
  node->disabled = false;
  machine.registry().set_value(enum_key(node->device.instance_id), "ConfigFlags", REG_DWORD, reg_dword_bytes(0));
  if (started(machine, handle))
    for (const std::string& interface_class : node->device.interfaces)
      record(machine, DBT_DEVICEARRIVAL, node, interface_class);
  reenumerate(machine, handle);
  record(machine, DBT_DEVNODES_CHANGED, nullptr);
  return CR_SUCCESS;
}

void Devices::restore(std::vector<DevNode> nodes, std::vector<ScheduledDeviceChange> scheduled) {
  auto name = [&](const DevNode& node) {
    return "device " + std::to_string(node.handle) + " ('" + node.device.instance_id + "')";
  };
  if (nodes.empty()) throw std::invalid_argument("the device tree has no root");
  for (const DevNode& node : nodes) {
    if (!valid_instance_id(node.device.instance_id)) throw std::invalid_argument(name(node) + ": bad instance id");
    if (node.handle == root() ? node.parent != 0 : node.parent == 0 || node.parent > nodes.size())
      throw std::invalid_argument(name(node) + ": parent " + std::to_string(node.parent) + " is no device");
  }
  for (const DevNode& node : nodes) {
    DEVINST ancestor = node.parent;
    for (size_t depth = 1; ancestor > root(); ++depth) {
      if (depth >= kDeepestTree) throw std::invalid_argument(name(node) + ": its parents form a cycle or nest too deep");
      ancestor = nodes[ancestor - 1].parent;
    }
  }
  nodes_ = std::move(nodes);
  children_.assign(nodes_.size(), {});
  sibling_places_.assign(nodes_.size(), 0);
  hardware_keys_.assign(nodes_.size(), {});
  by_instance_id_.clear();
  last_hub_ports_.clear();
  for (const DevNode& node : nodes_) index_node(node);
  scheduled_ = std::move(scheduled);
  pci_bus_ = 0;
  usb_root_hub_ = 0;
  for (const DevNode& node : nodes_) {
    if (node.device.instance_id.rfind("ACPI\\PNP0A03\\", 0) == 0) pci_bus_ = node.handle;
    if (node.device.instance_id.rfind("USB\\ROOT_HUB20\\", 0) == 0) usb_root_hub_ = node.handle;
  }
}

}  // namespace winsim
