// Inst_X64.exe, the install tool's own x64 driver installer (a 64-bit program). Its one argument
// is "window|hardware id|INF path|AT_BUS" (or "|NOT_AT_BUS"): with AT_BUS the INF's driver goes
// to the present devices of that hardware id, with NOT_AT_BUS the package is only put into the
// driver store, so a device plugged in later gets it. A hardware id of "0000" names no device.
// Exit code 0 when done, else the Win32 error of the step that failed.
#include <setupapi.h>

#include "package_install.h"
#include "system_programs.h"
#include "winsim/machine.h"
#include "winsim/programs.h"

namespace winsim {

namespace {

constexpr std::uint64_t kRunMs = 3000;

struct Request {
  std::string hardware_id;
  std::string inf_path;
  bool at_bus = false;
};

// The four fields of the argument text; nullopt when it has another shape.
std::optional<Request> parse_request(const ProgramRun& run) {
  std::string text;
  for (const std::string& arg : run.args) text += (text.empty() ? "" : " ") + arg;
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 4 || fields[1].empty()) return std::nullopt;
  if (fields[3] != "AT_BUS" && fields[3] != "NOT_AT_BUS") return std::nullopt;
  return Request{fields[1], fields[2], fields[3] == "AT_BUS"};
}

}  // namespace

ProgramResult run_inst_x64(ProgramRun& run) {
  Machine& machine = run.machine;
  if (!machine.os().x64) {
    machine.log().write("Inst_X64: a 64-bit program does not run on 32-bit Windows");
    return {ERROR_BAD_EXE_FORMAT, 0};
  }
  const std::optional<Request> request = parse_request(run);
  if (!request) {
    machine.log().write("Inst_X64: bad arguments: " + run.command_line);
    return {ERROR_INVALID_PARAMETER, 0};
  }
  const std::optional<std::string> inf = full_windows_path(request->inf_path, run.current_directory);
  if (!inf || !machine.files().exists(*inf)) {
    machine.log().write("Inst_X64: no INF file " + request->inf_path);
    return {ERROR_FILE_NOT_FOUND, kRunMs};
  }
  const std::string& id = request->hardware_id;
  const PackageInstall install = install_package(machine, *inf, [&](const DevNode& node, const std::vector<InfModel>&) {
    return request->at_bus && node.device.has_id(id);
  });
  DWORD error = install.error;
  if (request->at_bus && install.outcome == PackageInstall::Outcome::staged) error = ERROR_NO_SUCH_DEVINST;
  machine.log().write("Inst_X64: " + *inf + " for " + id + (error == ERROR_SUCCESS ? ": done" : ": failed"));
  return {error, kRunMs};
}

}  // namespace winsim
