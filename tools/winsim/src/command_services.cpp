// winsim services: the services with their state, start type and dependencies.
#include <iostream>

#include "commands.h"
#include "machine_folder.h"
#include "table.h"

namespace winsim_tool {

namespace {

// One entry of a table that gives a number its text; name_of searches such a table.
struct Name {
  DWORD value;
  const char* text;
};

constexpr Name kStates[] = {
    {SERVICE_STOPPED, "stopped"},           {SERVICE_START_PENDING, "start pending"},
    {SERVICE_STOP_PENDING, "stop pending"}, {SERVICE_RUNNING, "running"},
    {SERVICE_CONTINUE_PENDING, "continue pending"}, {SERVICE_PAUSE_PENDING, "pause pending"},
    {SERVICE_PAUSED, "paused"},
};

constexpr Name kStartTypes[] = {
    {SERVICE_BOOT_START, "boot"},     {SERVICE_SYSTEM_START, "system"},     {SERVICE_AUTO_START, "auto"},
    {SERVICE_DEMAND_START, "demand"}, {SERVICE_DISABLED, "disabled"},
};

// N is deduced from the array, so one function serves both tables whatever their length. A number
// that is not in the table is still shown, for example "unknown (9)".
template <size_t N>
std::string name_of(const Name (&names)[N], DWORD value) {
  for (const Name& name : names)
    if (name.value == value) return name.text;
  return "unknown (" + std::to_string(value) + ")";
}

// Empty when the value is missing, has another type or is not exactly four bytes long. The size
// check also keeps the byte reads below within the data.
std::optional<DWORD> dword_value(const winsim::RegKey& key, const char* name) {
  const winsim::RegValue* value = key.find_value(name);
  if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) return std::nullopt;
  return DWORD(value->data[0] | value->data[1] << 8 | value->data[2] << 16 | DWORD(value->data[3]) << 24);
}

}  // namespace

int run_services(Arguments& args, const std::string& machine_option) {
  // Made upper case to match the upper-case names the subkeys are compared by. Without an argument
  // the pattern is empty, which find locates in every name, so nothing is filtered out.
  const std::string pattern = winsim::upper_ascii(args.take_word().value_or(""));
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  winsim::update_machine_state(*machine);
  winsim::Registry& registry = machine->registry();
  std::vector<std::vector<std::string>> rows{{"NAME", "STATE", "START", "DEPENDS ON"}};
  // Without a services key, the table has just its heading and the count is 0.
  if (std::shared_ptr<winsim::RegKey> services = registry.open(winsim::kServicesKey)) {
    for (const auto& [upper, key] : services->subkeys) {
      const std::optional<DWORD> start = dword_value(*key, "Start");
      // A subkey counts as a service only if both Type and Start are proper REG_DWORD values; the
      // others are skipped.
      if (!dword_value(*key, "Type") || !start || upper.find(pattern) == std::string::npos) continue;
      const SERVICE_STATUS_PROCESS status = machine->services().status(*machine, key->name);
      std::string depends_on;
      for (const std::string& name : machine->services().depends_on(registry, key->name))
        depends_on += (depends_on.empty() ? "" : ", ") + name;
      rows.push_back({key->name, name_of(kStates, status.dwCurrentState), name_of(kStartTypes, *start),
                      depends_on.empty() ? "-" : depends_on});
    }
  }
  print_table(std::cout, rows);
  print_count(std::cout, rows.size() - 1, "service(s)");
  return 0;
}

}  // namespace winsim_tool
