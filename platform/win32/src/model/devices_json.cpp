#include "devices_json.h"

namespace winsim {

using nlohmann::json;

json devices_to_json(const Devices& devices) {
  json list = json::array();
  for (const DevNode& node : devices.nodes()) {
    list.push_back({{"instance_id", node.device.instance_id},
                    {"parent", node.parent},
                    {"hardware_ids", node.device.hardware_ids},
                    {"compatible_ids", node.device.compatible_ids},
                    {"description", node.device.description},
                    {"interfaces", node.device.interfaces},
                    {"removable", node.device.removable},
                    {"attached", node.attached},
                    {"present", node.present},
                    {"disabled", node.disabled}});
  }
  return list;
}

void devices_from_json(Devices& devices, const json& list) {
  std::vector<DevNode> nodes;
  for (const json& item : list) {
    DevNode node;
    node.handle = DEVINST(nodes.size() + 1);
    node.parent = item.at("parent").get<DEVINST>();
    node.device.instance_id = item.at("instance_id").get<std::string>();
    node.device.hardware_ids = item.at("hardware_ids").get<std::vector<std::string>>();
    node.device.compatible_ids = item.at("compatible_ids").get<std::vector<std::string>>();
    node.device.description = item.at("description").get<std::string>();
    node.device.interfaces = item.at("interfaces").get<std::vector<std::string>>();
    node.device.removable = item.at("removable").get<bool>();
    node.attached = item.at("attached").get<bool>();
    node.present = item.at("present").get<bool>();
    node.disabled = item.at("disabled").get<bool>();
    nodes.push_back(std::move(node));
  }
  devices.restore(std::move(nodes));
}

}  // namespace winsim
