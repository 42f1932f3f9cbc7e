#include "model_json.h"

#include "latin1.h"
#include "winsim/json_numbers.h"

using nlohmann::json;

namespace winsim {

json security_to_json(const SecurityInfo& security) {
  json out = {{"owner", security.owner}, {"group", security.group}, {"control", security.control}};
  if (security.dacl) {
    json aces = json::array();
    for (const Ace& ace : *security.dacl)
      aces.push_back({{"type", ace.type}, {"flags", ace.flags}, {"mask", ace.mask}, {"sid", ace.sid}});
    out["dacl"] = std::move(aces);
  } else {
    out["dacl"] = nullptr;
  }
  return out;
}

SecurityInfo security_from_json(const json& in) {
  SecurityInfo security;
  security.owner = in.at("owner").get<std::string>();
  security.group = in.at("group").get<std::string>();
  security.control = json_number<WORD>(in, "control");
  if (!in.at("dacl").is_null()) {
    std::vector<Ace> aces;
    for (const json& ace : in.at("dacl"))
      aces.push_back({json_number<BYTE>(ace, "type"), json_number<BYTE>(ace, "flags"), json_number<ACCESS_MASK>(ace, "mask"),
                      ace.at("sid").get<std::string>()});
    security.dacl = std::move(aces);
  }
  return security;
}

json file_security_to_json(const FileSystem& files) {
  json out = json::object();
  for (const auto& [path, security] : files.stored_security()) out[latin1_to_utf8(path)] = security_to_json(security);
  return out;
}

void file_security_from_json(FileSystem& files, const json& in) {
  for (const auto& [path, security] : in.items()) files.set_security(utf8_to_latin1(path), security_from_json(security));
}

json processes_to_json(const Processes& processes) {
  json out = json::array();
  for (const Process& process : processes.all()) {
    json modules = json::array();
    for (const ProcessModule& module : process.modules)
      modules.push_back({{"path", latin1_to_utf8(module.path)}, {"base", module.base}, {"size", module.size}});
    json threads = json::array();
    for (const ProcessThread& thread : process.threads)
      threads.push_back({{"id", thread.id}, {"base_priority", thread.base_priority}});
    json item = {{"id", process.id},
                 {"parent_id", process.parent_id},
                 {"user_sid", process.user_sid},
                 {"modules", modules},
                 {"threads", threads},
                 {"planned_exit_code", process.planned_exit_code},
                 {"elevated", process.elevated}};
    item["exit_code"] = process.exit_code ? json(*process.exit_code) : json(nullptr);
    item["ends_at_ms"] = process.ends_at_ms ? json(*process.ends_at_ms) : json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

void processes_from_json(Processes& processes, const json& in) {
  for (const json& item : in) {
    Process process;
    process.id = json_number<DWORD>(item, "id");
    process.parent_id = json_number<DWORD>(item, "parent_id");
    process.user_sid = item.at("user_sid").get<std::string>();
    for (const json& module : item.at("modules"))
      process.modules.push_back({utf8_to_latin1(module.at("path").get<std::string>()), json_number<ULONG_PTR>(module, "base"),
                                 json_number<DWORD>(module, "size")});
    for (const json& thread : item.at("threads"))
      process.threads.push_back({json_number<DWORD>(thread, "id"), json_number<LONG>(thread, "base_priority")});
    process.planned_exit_code = json_number<DWORD>(item, "planned_exit_code");
    process.elevated = item.value("elevated", false);
    if (!item.at("exit_code").is_null()) process.exit_code = json_number<DWORD>(item, "exit_code");
    if (!item.at("ends_at_ms").is_null()) process.ends_at_ms = json_number<std::uint64_t>(item, "ends_at_ms");
    if (process.modules.empty()) throw json::other_error::create(501, "a process without an image", nullptr);
    processes.add(std::move(process));
  }
}

json services_to_json(const Services& services) {
  json out = json::object();
  for (const auto& [name, run] : services.states())
    out[latin1_to_utf8(name)] = {{"state", run.state},
                                 {"accepts_stop", run.accepts_stop},
                                 {"pending_ms", run.pending_ms},
                                 {"wait_hint_ms", run.wait_hint_ms},
                                 {"process_id", run.process_id},
                                 {"exit_code", run.exit_code},
                                 {"marked_for_delete", run.marked_for_delete},
                                 {"pending_since_ms", run.pending_since_ms}};
  return out;
}

void services_from_json(Services& services, const json& in) {
  std::map<std::string, ServiceState> states;
  for (const auto& [name, item] : in.items()) {
    if (!valid_service_name(utf8_to_latin1(name))) throw std::invalid_argument("bad service name '" + name + "'");
    ServiceState run;
    run.state = json_number<DWORD>(item, "state");
    run.accepts_stop = item.at("accepts_stop").get<bool>();
    run.pending_ms = json_number<DWORD>(item, "pending_ms");
    run.wait_hint_ms = json_number<DWORD>(item, "wait_hint_ms");
    run.process_id = json_number<DWORD>(item, "process_id");
    run.exit_code = json_number<DWORD>(item, "exit_code");
    run.marked_for_delete = item.at("marked_for_delete").get<bool>();
    run.pending_since_ms = json_number<std::uint64_t>(item, "pending_since_ms");
    states[utf8_to_latin1(name)] = run;
  }
  services.set_states(std::move(states));
}

json program_runs_to_json(const Programs& programs) {
  json out = json::array();
  for (const ProgramRunRecord& run : programs.runs()) {
    json item = {{"process_id", run.process_id},
                 {"image_path", latin1_to_utf8(run.image_path)},
                 {"command_line", latin1_to_utf8(run.command_line)},
                 {"verb", run.verb},
                 {"user", latin1_to_utf8(run.user)},
                 {"elevated", run.elevated},
                 {"start_ms", run.start_ms}};
    item["exit_code"] = run.exit_code ? json(*run.exit_code) : json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

void program_runs_from_json(Programs& programs, const json& in) {
  for (const json& item : in) {
    ProgramRunRecord run;
    run.process_id = json_number<DWORD>(item, "process_id");
    run.image_path = utf8_to_latin1(item.at("image_path").get<std::string>());
    run.command_line = utf8_to_latin1(item.at("command_line").get<std::string>());
    run.verb = item.at("verb").get<std::string>();
    run.user = utf8_to_latin1(item.at("user").get<std::string>());
    run.elevated = item.at("elevated").get<bool>();
    run.start_ms = json_number<std::uint64_t>(item, "start_ms");
    if (!item.at("exit_code").is_null()) run.exit_code = json_number<DWORD>(item, "exit_code");
    programs.runs().push_back(std::move(run));
  }
}

}  // namespace winsim
