// regsvr32: registers a COM server file (/u unregisters it). A registered server is a class key
// HKLM\SOFTWARE\Classes\CLSID\{id}\InprocServer32 whose default value is the file's path; the id is
// made from the file name. Exit codes: 0 done, 1 bad command line, 3 the file cannot be loaded.
#include "system_programs.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr DWORD kDone = 0;
constexpr DWORD kBadCommandLine = 1;
constexpr DWORD kLoadFailed = 3;
constexpr std::uint64_t kRunTimeMs = 300;
constexpr const char* kClassesKey = "HKLM\\SOFTWARE\\Classes\\CLSID";

// The class keys whose server is `path`.
std::vector<std::string> classes_served_by(Registry& registry, const std::string& path) {
  std::vector<std::string> ids;
  std::shared_ptr<RegKey> classes = registry.open(kClassesKey);
  if (!classes) return ids;
  for (const auto& [upper_name, key] : classes->subkeys) {
    std::shared_ptr<RegKey> server = registry.subkey(key, "InprocServer32");
    const RegValue* value = server ? server->find_value("") : nullptr;
    if (!value || value->data.empty()) continue;
    const std::string served(reinterpret_cast<const char*>(value->data.data()));
    if (equal_ignoring_case(served, path)) ids.push_back(key->name);
  }
  return ids;
}

}  // namespace

ProgramResult run_regsvr32(ProgramRun& run) {
  bool unregister = false;
  std::string file;
  for (const std::string& arg : run.args) {
    if (arg.size() > 1 && (arg[0] == '/' || arg[0] == '-')) {
      if (equal_ignoring_case(arg.substr(1), "u")) unregister = true;
      continue;  // /s (silent), /n, /i: nothing more to do for them here
    }
    file = arg;
  }
  if (file.empty()) return {kBadCommandLine, kRunTimeMs};
  Machine& machine = run.machine;
  std::optional<std::string> path = full_windows_path(file, run.current_directory);
  if (!path || !machine.files().exists(*path)) {
    return {kLoadFailed, kRunTimeMs};
  }
  Registry& registry = machine.registry();
  if (unregister) {
    for (const std::string& id : classes_served_by(registry, *path))
      registry.remove(std::string(kClassesKey) + "\\" + id);
  } else {
    const std::string key = std::string(kClassesKey) + "\\" + stable_guid(file_name_of(*path)) + "\\InprocServer32";
    registry.set_value(key, "", REG_SZ, reg_sz_bytes(*path));
    registry.set_value(key, "ThreadingModel", REG_SZ, reg_sz_bytes("Both"));
  }
  return {kDone, kRunTimeMs};
}

}  // namespace winsim
