// DPInst, the driver package installer that driver packages carry: DPInst.exe (32-bit) and
// DPInstX64.exe (64-bit); each runs only on Windows of its own width.
//
// Without /u it installs every driver package (INF file) of its folder (or of /path <folder>): the
// package enters the driver store and the present devices it serves get its driver. "/u <inf>"
// removes a package: the devices that use it are removed, the INF leaves the driver store and, with
// /d, the driver files go too. The exit code is the packed result word 0xWWXXYYZZ: WW holds 0x80
// when a package failed and 0x40 when a restart is needed, XX counts the failed packages, YY the
// packages only staged in the driver store, ZZ the packages installed on (or removed from) devices.
#include <algorithm>

#include <setupapi.h>

#include "model/device_registry.h"
#include "package_install.h"
#include "system_programs.h"
#include "model/inf.h"
#include "winsim/devices.h"
#include "winsim/machine.h"
#include "winsim/programs.h"

namespace winsim {

namespace {

constexpr DWORD kFailedBit = 0x80000000;
constexpr DWORD kRestartBit = 0x40000000;
constexpr std::uint64_t kInstallMs = 4000;
constexpr std::uint64_t kUninstallMs = 2000;

struct Counts {
  DWORD installed = 0;
  DWORD staged = 0;
  DWORD failed = 0;
  bool restart = false;

  DWORD exit_code() const {
    DWORD code = (failed ? kFailedBit : 0) | (restart ? kRestartBit : 0);
    return code | (std::min<DWORD>(failed, 0xFF) << 16) | (std::min<DWORD>(staged, 0xFF) << 8) |
           std::min<DWORD>(installed, 0xFF);
  }
};

bool serves(const DevNode& node, const std::vector<InfModel>& models) {
  for (const InfModel& model : models)
    for (const std::string& id : model.ids)
      if (node.device.has_id(id)) return true;
  return false;
}

void add_package(Machine& machine, const std::string& inf_path, Counts& counts) {
  const PackageInstall install = install_package(machine, inf_path, serves);
  switch (install.outcome) {
    case PackageInstall::Outcome::installed: ++counts.installed; break;
    case PackageInstall::Outcome::staged: ++counts.staged; break;
    case PackageInstall::Outcome::failed:
      machine.log().write("DPInst: cannot install " + inf_path);
      ++counts.failed;
      break;
  }
  counts.restart = counts.restart || install.restart;
}

// The driver files a package copies, as full paths (for /d).
std::vector<std::string> package_files(Machine& machine, const InfFile& inf) {
  std::vector<std::string> files;
  const std::string drivers = machine.folders().system + "\\drivers";
  for (const InfModel& model : inf_models(inf, machine.os())) {
    auto section = decorated_install_section(inf, machine.os(), model.install_section);
    if (!section) continue;
    for (const InfLine& line : inf.section(*section)) {
      if (!equal_ignoring_case(line.key, "CopyFiles")) continue;
      for (const std::string_view copy : line.values)
        for (const InfLine& name : inf.section(copy))
          if (!name.values.empty() && name.values[0].find_first_of("\\/:") == std::string_view::npos)
            files.push_back(drivers + "\\" + std::string(name.values[0]));
    }
  }
  return files;
}

void uninstall_package(Machine& machine, const std::string& inf_path, bool delete_binaries, Counts& counts) {
  auto text = machine.files().read(inf_path);
  auto inf = text ? InfFile::parse(*text) : std::nullopt;
  std::string store_name;
  for (const std::string& name : oem_infs(machine))
    if (text && machine.files().read(machine.folders().inf + "\\" + name) == text) store_name = name;
  if (!inf || store_name.empty()) {
    machine.log().write("DPInst: the package " + inf_path + " is not installed");
    ++counts.failed;
    return;
  }
  Devices& devices = machine.devices();
  for (size_t i = 0; i < devices.nodes().size(); ++i) {
    const DEVINST handle = devices.nodes()[i].handle;
    const std::string driver = devices.driver_key(machine, handle);
    if (driver.empty()) continue;
    auto used = reg_text(machine.registry(), std::string(kClassRoot) + "\\" + driver, "InfPath");
    if (used && equal_ignoring_case(*used, store_name)) devices.remove(machine, handle);
  }
  uninstall_oem_inf(machine, store_name, true);
  if (delete_binaries)
    for (const std::string& file : package_files(machine, *inf)) {
      const FileSystem::Lookup lookup = machine.files().lookup(file);
      std::error_code ignored;
      if (lookup.exists) std::filesystem::remove(lookup.host, ignored);
    }
  ++counts.installed;
}

ProgramResult run_dpinst_build(ProgramRun& run, bool x64_build) {
  Machine& machine = run.machine;
  if (machine.os().x64 != x64_build) {
    machine.log().write(x64_build ? "DPInst: the 64-bit DPInst does not run on 32-bit Windows"
                                  : "DPInst: use the 64-bit DPInst on 64-bit Windows");
    return {kFailedBit, 500};
  }
  Counts counts;
  if (auto package = run.switch_value("/u")) {
    auto path = full_windows_path(*package, run.current_directory);
    if (path) uninstall_package(machine, *path, run.has_switch("/d"), counts);
    else ++counts.failed;
    return {counts.exit_code(), kUninstallMs};
  }
  std::string folder = parent_path(run.image_path);
  if (auto chosen = run.switch_value("/path"))
    if (auto path = full_windows_path(*chosen, run.current_directory)) folder = *path;
  if (auto entries = machine.files().list(folder))
    for (const FileSystem::Entry& entry : *entries) {
      const std::string upper = upper_ascii(entry.name);
      if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && upper.size() > 4 &&
          upper.compare(upper.size() - 4, 4, ".INF") == 0)
        add_package(machine, folder + "\\" + entry.name, counts);
    }
  return {counts.exit_code(), kInstallMs};
}

}  // namespace

ProgramResult run_dpinst(ProgramRun& run) { return run_dpinst_build(run, false); }
ProgramResult run_dpinst_x64(ProgramRun& run) { return run_dpinst_build(run, true); }

}  // namespace winsim
