// File and key security, processes, services and program runs in machine.json and registry.json.
#pragma once

#include <nlohmann/json.hpp>

#include "winsim/files.h"
#include "winsim/processes.h"
#include "winsim/programs.h"
#include "winsim/security.h"
#include "winsim/services.h"

namespace winsim {

// The readers throw nlohmann::json::exception for malformed input.
nlohmann::json security_to_json(const SecurityInfo& security);
SecurityInfo security_from_json(const nlohmann::json& in);
nlohmann::json file_security_to_json(const FileSystem& files);
void file_security_from_json(FileSystem& files, const nlohmann::json& in);
nlohmann::json processes_to_json(const Processes& processes);
void processes_from_json(Processes& processes, const nlohmann::json& in);
nlohmann::json services_to_json(const Services& services);
void services_from_json(Services& services, const nlohmann::json& in);
nlohmann::json program_runs_to_json(const Programs& programs);
void program_runs_from_json(Programs& programs, const nlohmann::json& in);

}  // namespace winsim
