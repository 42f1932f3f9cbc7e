/*
 * Turns a JSON description into a MachineBuilder that is ready to build. The file is read and
 * parsed, a preset gives the starting builder, and the sections are then applied in a fixed order:
 * system settings, accounts, program, folders, files, registry and USB devices. Each JSON object
 * passes check_members before its members are read. JSON errors and invalid arguments leave as a
 * DescriptionError that starts with the description's file name, while a DescriptionError thrown
 * by a helper passes through unchanged.
 */
#include "description.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "winsim/json_numbers.h"
namespace winsim_tool {

namespace {

using nlohmann::json;

// A description and the files it names are small: a larger file is refused, as is anything but a
// regular file (a FIFO or a device would never end).
constexpr std::uintmax_t kLargestFile = 64 << 20;

// Returns the whole content of a file on the host. The status call reports through the error code
// instead of throwing, so a missing file ends up in the "not a regular file" message.
std::string read_host_file(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (!std::filesystem::is_regular_file(status)) throw DescriptionError("cannot read " + file.string() + ": not a regular file");
  // When the size cannot be found out, file_size returns the largest possible number, so that case
  // is refused here too.
  if (std::filesystem::file_size(file, error) > kLargestFile)
    throw DescriptionError("cannot read " + file.string() + ": larger than " + std::to_string(kLargestFile >> 20) + " MB");
  // Binary mode keeps line ends and zero bytes as they are in the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DescriptionError("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A file's "source": a path relative to the description's folder (the sample descriptions take their
// files from the folders beside theirs).
std::filesystem::path source_file(const std::filesystem::path& base, const std::string& source) {
  // An absolute path must be refused before the join below, since the / operator would then drop
  // the base. An empty one would name the folder itself.
  if (source.empty() || std::filesystem::path(source).is_absolute())
    throw DescriptionError("refused source '" + source + "': not a path relative to the description's folder");
  return base / source;
}

// Refuses members the reader does not know, so a typo does not pass silently.
void check_members(const json& object, const std::set<std::string>& known, const std::string& where) {
  if (!object.is_object()) throw DescriptionError(where + " must be an object");
  for (const auto& [name, value] : object.items())
    if (!known.contains(name)) throw DescriptionError("unknown member \"" + name + "\" in " + where);
}

// Blanks and commas may stand anywhere between digits: "01,0A FF" becomes 010AFF and gives the
// bytes 1, 10 and 255.
std::vector<BYTE> hex_bytes(const std::string& text, const std::string& where) {
  std::vector<BYTE> bytes;
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != ',') digits += c;
  if (digits.size() % 2 != 0) throw DescriptionError(where + ": odd number of hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    // Holds how many characters stoul has read. It stops at the first one that is not a hex digit,
    // so "1G" leaves 1 here; "GG" makes it throw, and the handler sets 0. Anything but 2 is
    // refused.
    size_t used = 0;
    unsigned value = 0;
    try {
      value = static_cast<unsigned>(std::stoul(digits.substr(i, 2), &used, 16));
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != 2) throw DescriptionError(where + ": bad hex digits \"" + digits.substr(i, 2) + "\"");
    bytes.push_back(static_cast<BYTE>(value));
  }
  return bytes;
}

void add_registry_entry(winsim::MachineBuilder& builder, const json& entry) {
  check_members(entry, {"key", "name", "type", "data"}, "a registry entry");
  std::string key = entry.at("key").get<std::string>();
  // An entry without a name ends here, so its type and data are not looked at.
  if (!entry.contains("name")) {
    builder.reg_key(key);
    return;
  }
  std::string name = entry.at("name").get<std::string>();
  std::string type = entry.value("type", "REG_SZ");
  std::string where = "registry value " + key + "\\" + name;
  // A value must have data: at throws when it is missing, and builder_from_description turns that
  // into a DescriptionError.
  const json& data = entry.at("data");
  if (type == "REG_SZ")
    builder.reg_sz(key, name, data.get<std::string>());
  else if (type == "REG_EXPAND_SZ")
    builder.reg_expand_sz(key, name, data.get<std::string>());
  else if (type == "REG_DWORD")
    builder.reg_dword(key, name, winsim::json_number<DWORD>(entry, "data"));
  else if (type == "REG_MULTI_SZ")
    builder.reg_multi_sz(key, name, data.get<std::vector<std::string>>());
  else if (type == "REG_BINARY")
    builder.reg_binary(key, name, hex_bytes(data.get<std::string>(), where));
  else
    throw DescriptionError(where + ": unknown type " + type);
}

void add_file(winsim::MachineBuilder& builder, const json& entry, const std::filesystem::path& base) {
  check_members(entry, {"path", "text", "source"}, "a file entry");
  std::string path = entry.at("path").get<std::string>();
  // The two are equal when both members are there or both are missing, so this one test refuses
  // both mistakes.
  if (entry.contains("text") == entry.contains("source"))
    throw DescriptionError("file " + path + " needs either \"text\" or \"source\"");
  if (entry.contains("text"))
    builder.file(path, entry.at("text").get<std::string>());
  else
    builder.file(path, read_host_file(source_file(base, entry.at("source").get<std::string>())));
}

// The user the programs run as, or another user; the machine keeps a hash of the password.
void add_user(winsim::MachineBuilder& builder, const json& user, bool runs_the_programs) {
  check_members(user, {"name", "administrator", "password"}, runs_the_programs ? "user" : "an other user");
  const std::string name = user.at("name").get<std::string>();
  if (runs_the_programs) {
    // The defaults differ: the user the programs run as is an administrator unless the description
    // says otherwise, another user is not.
    builder.user(name, user.value("administrator", true));
  } else {
    builder.other_user(name, user.value("administrator", false));
  }
  // The password is set by account name, so it comes after the call that adds the account.
  if (user.contains("password")) builder.password(name, user.at("password").get<std::string>());
}

// The program that runs on the machine: its file is the program of that name built here.
void add_program(winsim::MachineBuilder& builder, const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  // C:\Program Files\Vendor\qInst_Tools.exe gives qInst_Tools.exe here and qInst_Tools after the
  // next step. A path without a backslash is taken whole.
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // The length must be above 4, so a file called just .exe keeps its name and does not become
  // empty.
  if (name.size() > 4 && winsim::equal_ignoring_case(name.substr(name.size() - 4), ".exe")) name.resize(name.size() - 4);
  builder.program(path);
  // The list's own spelling is passed on, not the one in the path. If no name matches, the path is
  // still set as the program, but no file is made for it here.
  for (const std::string& known : winsim::host_program_names())
    if (winsim::equal_ignoring_case(known, name)) builder.program_file(path, {.host = known});
}

WORD hex_id(const json& value, const std::string& where) {
  const std::string text = value.get<std::string>();
  char* end = nullptr;
  // The whole text must be hexadecimal: "1E3B" gives 7739, while "1E3G" stops at the G and is
  // refused. The upper limit matters because the cast to WORD would silently cut a larger number.
  const unsigned long id = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end || id > 0xFFFF) throw DescriptionError(where + ": bad id \"" + text + "\"");
  return WORD(id);
}

void add_usb_device(winsim::MachineBuilder& builder, const json& entry) {
  check_members(entry, {"vendor", "product", "serial", "description", "interfaces", "second_stage", "after_ms"},
                "a USB device");
  winsim::UsbDevice device;
  device.vendor = hex_id(entry.at("vendor"), "a USB device's vendor");
  device.product = hex_id(entry.at("product"), "a USB device's product");
  // The device's own initial value serves as the default, so a missing member leaves it unchanged.
  device.serial = entry.value("serial", device.serial);
  device.description = entry.value("description", device.description);
  device.functions = entry.value("interfaces", 0);
  if (entry.contains("second_stage")) {
    const json& stage = entry.at("second_stage");
    check_members(stage, {"product", "delay_ms"}, "a second stage");
    // The stage must exist before the next line, which reads its initial delay as the default and
    // writes the delay into it.
    device.second_stage = winsim::UsbSecondStage{hex_id(stage.at("product"), "a second stage's product")};
    device.second_stage->delay_ms = stage.value("delay_ms", device.second_stage->delay_ms);
  }
  // The type of the default decides how the number is read, so a plain 0 would read the delay as
  // an int.
  builder.usb_device(device, entry.value("after_ms", std::uint64_t{0}));
}

}  // namespace

winsim::MachineBuilder builder_from_description(const std::filesystem::path& file, const std::string& os) {
  // Declared outside the first try block because the second one uses it.
  json description;
  try {
    description = winsim::parse_json(read_host_file(file));
  } catch (const json::exception& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  }

  try {
    check_members(description,
                  {"os", "media_center", "service_pack", "user", "other_users", "elevation_prompt", "program",
                   "folders", "files", "registry", "usb_devices"},
                  "the description");
    // The description's "os" is read only when the caller names no preset, so a description
    // without one works together with --os.
    std::string preset = os.empty() ? description.at("os").get<std::string>() : os;
    // A function called on the spot lets the builder be set up in one step while an unknown preset
    // gets its own message instead of the general handler's below.
    winsim::MachineBuilder builder = [&] {
      try {
        return winsim::MachineBuilder(preset);
      } catch (const std::invalid_argument&) {
        throw DescriptionError("unknown os \"" + preset + "\"");
      }
    }();

    if (description.contains("media_center")) builder.media_center(description.at("media_center").get<bool>());
    if (description.contains("service_pack")) {
      const json& sp = description.at("service_pack");
      check_members(sp, {"text", "major", "minor"}, "service_pack");
      builder.service_pack(sp.at("text").get<std::string>(), winsim::json_number<WORD>(sp, "major"),
                           sp.contains("minor") ? winsim::json_number<WORD>(sp, "minor") : WORD{0});
    }
    if (description.contains("user")) add_user(builder, description.at("user"), true);
    // An absent section counts as an empty list, here and in the loops below, so it adds nothing.
    for (const json& user : description.value("other_users", json::array())) add_user(builder, user, false);
    if (description.contains("elevation_prompt")) {
      const json& prompt = description.at("elevation_prompt");
      check_members(prompt, {"approve", "administrator"}, "elevation_prompt");
      builder.elevation_prompt({prompt.value("approve", true), prompt.value("administrator", std::string())});
    }
    if (description.contains("program")) add_program(builder, description.at("program").get<std::string>());
    for (const json& folder : description.value("folders", json::array())) builder.folder(folder.get<std::string>());
    // Sources are looked up from the folder of the description, not from the current directory.
    for (const json& entry : description.value("files", json::array())) add_file(builder, entry, file.parent_path());
    for (const json& entry : description.value("registry", json::array())) add_registry_entry(builder, entry);
    for (const json& entry : description.value("usb_devices", json::array())) add_usb_device(builder, entry);
    return builder;
  } catch (const json::exception& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  }
}

}  // namespace winsim_tool
