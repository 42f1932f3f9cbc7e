#include "devices_json.h"

#include "winsim/json_numbers.h"

namespace winsim {

using nlohmann::json;

json usb_device_to_json(const UsbDevice& usb) {
  json item = {{"vendor", usb.vendor},         {"product", usb.product},
               {"revision", usb.revision},     {"serial", usb.serial},
               {"description", usb.description}, {"device_class", usb.device_class},
               {"sub_class", usb.sub_class},   {"protocol", usb.protocol},
               {"interfaces", usb.interfaces}, {"functions", usb.functions}};
  if (usb.interface) item["interface"] = *usb.interface;
  if (usb.second_stage)
    item["second_stage"] = {{"product", usb.second_stage->product}, {"delay_ms", usb.second_stage->delay_ms}};
  return item;
}

UsbDevice usb_device_from_json(const json& item) {
  UsbDevice usb;
  usb.vendor = item.value("vendor", usb.vendor);
  usb.product = item.value("product", usb.product);
  usb.revision = item.value("revision", usb.revision);
  usb.serial = item.value("serial", usb.serial);
  usb.description = item.value("description", usb.description);
  usb.device_class = item.value("device_class", usb.device_class);
  usb.sub_class = item.value("sub_class", usb.sub_class);
  usb.protocol = item.value("protocol", usb.protocol);
  usb.interfaces = item.value("interfaces", usb.interfaces);
  usb.functions = item.value("functions", usb.functions);
  if (item.contains("interface")) usb.interface = item.at("interface").get<int>();
  if (item.contains("second_stage")) {
    const json& stage = item.at("second_stage");
    UsbSecondStage second;
    second.product = stage.at("product").get<WORD>();
    second.delay_ms = stage.value("delay_ms", second.delay_ms);
    usb.second_stage = second;
  }
  return usb;
}

json devices_to_json(const Devices& devices) {
  json list = json::array();
  for (const DevNode& node : devices.nodes()) {
    json item = {{"instance_id", node.device.instance_id},
                 {"parent", node.parent},
                 {"hardware_ids", node.device.hardware_ids},
                 {"compatible_ids", node.device.compatible_ids},
                 {"description", node.device.description},
                 {"interfaces", node.device.interfaces},
                 {"removable", node.device.removable},
                 {"attached", node.attached},
                 {"present", node.present},
                 {"disabled", node.disabled}};
    if (node.usb) item["usb"] = usb_device_to_json(*node.usb);
    list.push_back(std::move(item));
  }
  return list;
}

json device_schedule_to_json(const Devices& devices, std::uint64_t now_ms) {
  json list = json::array();
  for (const ScheduledDeviceChange& change : devices.scheduled()) {
    json item = {{"in_ms", change.due_ms > now_ms ? change.due_ms - now_ms : 0}};
    if (change.plug) {
      item["plug"] = usb_device_to_json(*change.plug);
    } else {
      item["unplug"] = change.unplug;
    }
    list.push_back(std::move(item));
  }
  return list;
}

void devices_from_json(Devices& devices, const json& list, const json& schedule, std::uint64_t now_ms) {
  std::vector<DevNode> nodes;
  for (const json& item : list) {
    DevNode node;
    node.handle = DEVINST(nodes.size() + 1);
    node.parent = json_number<DEVINST>(item, "parent");
    node.device.instance_id = item.at("instance_id").get<std::string>();
    node.device.hardware_ids = item.at("hardware_ids").get<std::vector<std::string>>();
    node.device.compatible_ids = item.at("compatible_ids").get<std::vector<std::string>>();
    node.device.description = item.at("description").get<std::string>();
    node.device.interfaces = item.at("interfaces").get<std::vector<std::string>>();
    node.device.removable = item.at("removable").get<bool>();
    node.attached = item.at("attached").get<bool>();
    node.present = item.at("present").get<bool>();
    node.disabled = item.at("disabled").get<bool>();
    if (item.contains("usb")) node.usb = usb_device_from_json(item.at("usb"));
    nodes.push_back(std::move(node));
  }
  std::vector<ScheduledDeviceChange> changes;
  for (const json& item : schedule) {
    ScheduledDeviceChange change;
    change.due_ms = now_ms + item.at("in_ms").get<std::uint64_t>();
    if (item.contains("plug")) {
      change.plug = usb_device_from_json(item.at("plug"));
    } else {
      change.unplug = item.at("unplug").get<std::string>();
    }
    changes.push_back(std::move(change));
  }
  devices.restore(std::move(nodes), std::move(changes));
}

}  // namespace winsim
