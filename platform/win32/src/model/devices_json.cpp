/*
 * Turns the simulated device tree and its pending plug and unplug events into JSON and back. The
 * device list and the USB descriptions go through a streaming writer and reader, while the
 * schedule is built as a json value that borrows the same USB code by way of text. A restore runs
 * in two steps: read_devices rebuilds the nodes, then restore_devices hands them to Devices
 * together with the decoded schedule. Event times are stored relative to the clock at saving, so
 * they can be resumed against a different clock.
 */
#include "devices_json.h"

#include <algorithm>
#include <iterator>


namespace winsim {

using nlohmann::json;

namespace {

void write_texts(JsonWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.text(text);
  out.end_array();
}

// Builds a fresh vector on each call, so a member that appears twice ends up with its last list,
// not both joined.
std::vector<std::string> read_texts(JsonReader& in) {
  std::vector<std::string> texts;
  in.begin_array();
  while (in.next_item()) texts.push_back(in.text());
  return texts;
}

}  // namespace

void write_usb_device(JsonWriter& out, const UsbDevice& usb) {
  out.begin_object();
  out.name("vendor").number(usb.vendor);
  out.name("product").number(usb.product);
  out.name("revision").number(usb.revision);
  out.name("serial").text(usb.serial);
  out.name("description").text(usb.description);
  out.name("device_class").text(usb.device_class);
  out.name("sub_class").text(usb.sub_class);
  out.name("protocol").text(usb.protocol);
  write_texts(out.name("interfaces"), usb.interfaces);
  out.name("functions").signed_number(usb.functions);
  // An empty optional is left out entirely, and the reader leaves it empty when the member is
  // absent.
  if (usb.interface) out.name("interface").signed_number(*usb.interface);
  if (usb.second_stage) {
    out.name("second_stage").begin_object();
    out.name("product").number(usb.second_stage->product);
    out.name("delay_ms").number(usb.second_stage->delay_ms);
    out.end_object();
  }
  out.end_object();
}

// Accepts members in any order and skips unknown ones. A member that is absent keeps the value
// UsbDevice starts with; only a second stage insists on a member of its own.
UsbDevice read_usb_device(JsonReader& in) {
  UsbDevice usb;
  in.begin_object();
  for (std::string member; in.next_member(member);) {
    if (member == "vendor") usb.vendor = in.whole<WORD>("vendor");
    else if (member == "product") usb.product = in.whole<WORD>("product");
    else if (member == "revision") usb.revision = in.whole<WORD>("revision");
    else if (member == "serial") usb.serial = in.text();
    else if (member == "description") usb.description = in.text();
    else if (member == "device_class") usb.device_class = in.text();
    else if (member == "sub_class") usb.sub_class = in.text();
    else if (member == "protocol") usb.protocol = in.text();
    else if (member == "interfaces") usb.interfaces = read_texts(in);
    else if (member == "functions") usb.functions = in.whole<int>("functions");
    else if (member == "interface") usb.interface = in.whole<int>("interface");
    else if (member == "second_stage") {
      UsbSecondStage second;
      // Tracks presence separately because a product read as 0 could not be told from one that was
      // never given.
      bool has_product = false;
      in.begin_object();
      for (std::string stage_member; in.next_member(stage_member);) {
        if (stage_member == "product") {
          second.product = in.whole<WORD>("product");
          has_product = true;
        } else if (stage_member == "delay_ms") {
          second.delay_ms = in.whole<std::uint64_t>("delay_ms");
        } else {
          in.skip();
        }
      }
      if (!has_product) throw std::invalid_argument("a second stage has no \"product\"");
      // Assigned only after the check, so a second stage without a product never reaches the
      // result. A missing delay_ms is accepted and keeps its initial value.
      usb.second_stage = second;
    } else in.skip();
  }
  return usb;
}

// Goes through text so that write_usb_device alone defines the member names for both the streamed
// and the json form.
json usb_device_to_json(const UsbDevice& usb) {
  JsonWriter out;
  write_usb_device(out, usb);
  return json::parse(out.finish());
}

UsbDevice usb_device_from_json(const json& item) {
  // Kept in a named local so the text outlives the reader that works on it.
  const std::string text = item.dump();
  JsonReader in(text);
  return read_usb_device(in);
}

// The handle is not written. read_devices derives it from list position, so the order of the nodes
// is part of the format.
void write_devices(JsonWriter& out, const Devices& devices) {
  out.begin_array();
  for (const DevNode& node : devices.nodes()) {
    out.begin_object();
    out.name("instance_id").text(node.device.instance_id);
    out.name("parent").number(node.parent);
    write_texts(out.name("hardware_ids"), node.device.hardware_ids);
    write_texts(out.name("compatible_ids"), node.device.compatible_ids);
    out.name("description").text(node.device.description);
    write_texts(out.name("interfaces"), node.device.interfaces);
    out.name("removable").boolean(node.device.removable);
    out.name("attached").boolean(node.attached);
    out.name("present").boolean(node.present);
    out.name("disabled").boolean(node.disabled);
    if (node.usb) write_usb_device(out.name("usb"), *node.usb);
    out.end_object();
  }
  out.end_array();
}

std::vector<DevNode> read_devices(JsonReader& in) {
  // The members every devnode has, by the bit each sets once read.
  const char* const required[] = {"instance_id", "parent",    "hardware_ids", "compatible_ids", "description",
                                  "interfaces",  "removable", "attached",     "present",        "disabled"};
  std::vector<DevNode> nodes;
  in.begin_array();
  while (in.next_item()) {
    DevNode node;
    // Handles count from 1 in list order: the first node gets 1, the third gets 3. Reordering the
    // list would change which node a handle, and so a stored parent number, means.
    node.handle = DEVINST(nodes.size() + 1);
    unsigned read = 0;
    in.begin_object();
    for (std::string member; in.next_member(member);) {
      const auto known = std::find(std::begin(required), std::end(required), member);
      // The bit is the name's index in the array: "hardware_ids" at index 2 sets 4. A repeated
      // member sets the same bit again. "usb" is not in the array, so it stays optional.
      if (known != std::end(required)) read |= 1u << (known - std::begin(required));
      if (member == "instance_id") node.device.instance_id = in.text();
      else if (member == "parent") node.parent = in.whole<DEVINST>("parent");
      else if (member == "hardware_ids") node.device.hardware_ids = read_texts(in);
      else if (member == "compatible_ids") node.device.compatible_ids = read_texts(in);
      else if (member == "description") node.device.description = in.text();
      else if (member == "interfaces") node.device.interfaces = read_texts(in);
      else if (member == "removable") node.device.removable = in.boolean();
      else if (member == "attached") node.attached = in.boolean();
      else if (member == "present") node.present = in.boolean();
      else if (member == "disabled") node.disabled = in.boolean();
      else if (member == "usb") node.usb = read_usb_device(in);
      else in.skip();
    }
    // Reports the first missing member in array order and abandons the whole list, since the
    // exception leaves before anything is returned.
    for (size_t i = 0; i < std::size(required); ++i)
      if (!(read & 1u << i))
        throw std::invalid_argument("device " + std::to_string(node.handle) + " has no \"" + required[i] + "\"");
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Each entry holds "in_ms" and either "plug" with a full USB description or "unplug" with a
// string, the pair that restore_devices tells apart.
json device_schedule_to_json(const Devices& devices, std::uint64_t now_ms) {
  json list = json::array();
  for (const ScheduledDeviceChange& change : devices.scheduled()) {
    // With now at 3000, a change due at 5000 is stored as 2000. One already due is stored as 0,
    // because the unsigned subtraction would otherwise wrap to a huge delay.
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

// Decodes the whole schedule before touching devices, so a missing "in_ms" or "unplug", or a value
// of the wrong type, throws while devices still has its old state.
void restore_devices(Devices& devices, std::vector<DevNode> nodes, const json& schedule, std::uint64_t now_ms) {
  std::vector<ScheduledDeviceChange> changes;
  for (const json& item : schedule) {
    ScheduledDeviceChange change;
    // Rebases the delay on the caller's clock: 2000 restored at 100 becomes due at 2100.
    change.due_ms = now_ms + item.at("in_ms").get<std::uint64_t>();
    // "plug" decides the kind of change; if it is present, an "unplug" beside it is ignored.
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
