// winsim reg query: a registry key with its values and subkeys, in the layout of reg.exe.
#include <cstdio>
#include <iostream>
#include <optional>

#include "commands.h"
#include "machine_folder.h"
#include "winsim/files.h"

namespace winsim_tool {

namespace {

// Root names as reg.exe accepts them, with the name it prints.
struct RootName {
  const char* short_name;
  const char* long_name;
};
// The short name is the one used to open the key, the long one is for printing; run_query accepts
// both, in upper or lower case.
const RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE"},
    {"HKCU", "HKEY_CURRENT_USER"},
    {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKU", "HKEY_USERS"},
};

const char* type_name(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_BINARY: return "REG_BINARY";
    default: return "REG_NONE";
  }
}

// The text of a string value: up to its first zero.
std::string string_data(const std::vector<BYTE>& data) {
  // Without a zero, find gives npos and substr keeps the whole text.
  std::string text(data.begin(), data.end());
  return text.substr(0, text.find('\0'));
}

// Strings and numbers are shown in readable form. Types without a case, and a REG_DWORD that is
// not four bytes long, fall through to the hex dump at the end.
std::string data_text(const winsim::RegValue& value) {
  const std::vector<BYTE>& data = value.data;
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return string_data(data);
    case REG_DWORD:
      if (data.size() == sizeof(DWORD)) {
        // The lowest byte comes first: 00 01 00 00 gives 0x100. The top byte is cast before its
        // shift, because as an int it could run into the sign bit.
        DWORD number = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", number);
        return text;
      }
      break;
    case REG_MULTI_SZ: {
      // The strings joined with a visible "\0", as reg.exe shows them.
      std::string text;
      std::string all(data.begin(), data.end());
      size_t start = 0;
      // An empty string ends the list. The bytes of "a", "b" and a closing zero, a 0 b 0 0, give
      // a\0b: start goes from 0 to 2 to 4, where the zero stops the loop.
      while (start < all.size() && all[start] != '\0') {
        size_t end = all.find('\0', start);
        // The last string may lack its zero; it then runs to the end of the data.
        if (end == std::string::npos) end = all.size();
        if (!text.empty()) text += "\\0";
        text += all.substr(start, end - start);
        start = end + 1;
      }
      return text;
    }
    default:
      break;
  }
  std::string hex;
  for (BYTE b : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return hex;
}

void print_value(const winsim::RegValue& value) {
  std::cout << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << type_name(value.type) << "    "
            << data_text(value) << "\n";
}

// Prints the key's path and values, then either whole subkeys by calling itself with the longer
// path, or just the paths of the direct subkeys.
void print_key(const winsim::RegKey& key, const std::string& path, bool recursive) {
  std::cout << "\n" << path << "\n";
  for (const winsim::RegValue& value : key.values) print_value(value);
  if (recursive) {
    for (const auto& [upper, child] : key.subkeys) print_key(*child, path + "\\" + child->name, true);
    return;
  }
  if (!key.subkeys.empty()) std::cout << "\n";
  for (const auto& [upper, child] : key.subkeys) std::cout << path << "\\" << child->name << "\n";
}

int not_found() {
  std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
  return 1;
}

int run_query(Arguments& args, const std::string& machine_option) {
  // The options are taken out first, so that the key is the one argument left for rest.
  bool recursive = args.take_flag("/s");
  std::optional<std::string> value_name = args.take_value("/v");
  bool default_value = args.take_flag("/ve");
  std::string key_path = args.rest(1, "the registry KEY").front();
  if (value_name && default_value) throw UsageError("give /v NAME or /ve, not both");
  // The default value is the one with the empty name. An empty optional, in contrast, means that
  // no single value was asked for.
  if (default_value) value_name = "";

  // The root, named short or long, and the path below it.
  std::string root_text = key_path.substr(0, key_path.find('\\'));
  // HKLM\SOFTWARE splits into HKLM and SOFTWARE. A root alone leaves nothing below it, and the
  // size check keeps substr from starting past the end, which would throw.
  std::string below = root_text.size() < key_path.size() ? key_path.substr(root_text.size() + 1) : "";
  const RootName* root = nullptr;
  for (const RootName& candidate : kRoots)
    if (winsim::equal_ignoring_case(root_text, candidate.short_name) ||
        winsim::equal_ignoring_case(root_text, candidate.long_name))
      root = &candidate;
  if (!root) throw UsageError("invalid key name " + key_path + ": it must start with HKLM, HKCU, HKCR or HKU");

  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  std::shared_ptr<winsim::RegKey> key = machine->registry().open(std::string(root->short_name) + "\\" + below);
  if (!key) return not_found();
  std::string shown = root->long_name + (below.empty() ? std::string() : "\\" + below);

  if (value_name) {
    const winsim::RegValue* value = key->find_value(*value_name);
    // A missing named value is an error, but a missing default value is reported as not set and
    // still returns 0.
    if (!value && !default_value) return not_found();
    std::cout << "\n" << shown << "\n";
    if (value)
      print_value(*value);
    else
      std::cout << "    (Default)    REG_SZ    (value not set)\n";  // a key without a default value
    std::cout << "\n";
    return 0;
  }
  print_key(*key, shown, recursive);
  std::cout << "\n";
  return 0;
}

}  // namespace

int run_reg(Arguments& args, const std::string& machine_option) {
  // Taking the operation off here leaves run_query with just its own arguments.
  std::optional<std::string> operation = args.take_word();
  if (!operation) throw UsageError("missing the operation: query");
  if (!winsim::equal_ignoring_case(*operation, "query")) throw UsageError("unknown reg operation " + *operation + "; the one operation is query");
  return run_query(args, machine_option);
}

}  // namespace winsim_tool
