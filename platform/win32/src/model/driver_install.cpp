// Installing a device's driver from an INF file: the package goes into the driver store, the
// driver files into their folders, and the device gets its driver key (Control\Class), its service
// (Services), its interface keys (Control\DeviceClasses) and the driver values of its Enum key.
#include <cstdio>
#include <cstdlib>

#include <dbt.h>
#include <setupapi.h>

#include "device_registry.h"
#include "inf.h"
#include "winsim/devices.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

// Installs a driver package on a modelled device, taking its instructions from an INF file. The
// Devices methods at the end go through with_installer, which parses the INF, finds the model that
// names the matching id and hands a short-lived Installer to the work. Installer::run first
// collects and checks the file copies, then stores the INF, copies the files and writes the
// driver, Enum, service and interface keys. Device messages are recorded last, because they depend
// on the interface list that the earlier steps fill. Problems come back in the result's error
// field as Windows error codes.
constexpr DWORD kAssociatedService = 0x00000002;  // SPSVCINST_ASSOCSERVICE

// AddReg flags.
constexpr DWORD kAddRegBinary = 0x00000001;
// A line with this flag only supplies a default: add_reg leaves a value that already exists as it
// is.
constexpr DWORD kAddRegNoClobber = 0x00000002;
constexpr DWORD kAddRegKeyOnly = 0x00000010;
constexpr DWORD kAddRegMultiSz = 0x00010000;
// Shares its bits with kAddRegBinary and kAddRegMultiSz together, so a test for it must compare
// the whole mask.
constexpr DWORD kAddRegDword = 0x00010001;
constexpr DWORD kAddRegExpandSz = 0x00020000;

// Base 0 lets the prefix choose the base: "0x10" gives 16, "12" gives 12 and "010" gives 8. Text
// that does not start with a number gives 0.
DWORD number(std::string_view text) { return DWORD(std::strtoul(std::string(text).c_str(), nullptr, 0)); }

// A file name from an INF stays a plain name.
bool plain_file_name(const std::string& name) {
  // Separators, a drive colon and the dot names are ruled out because the name is appended to a
  // folder, and any of these could lead out of it.
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// A sub-folder of the package or of a destination folder stays inside it: plain names only.
bool inner_folder(const std::string& folder) {
  // Every part has to pass, so one bad part refuses the whole path.
  for (const std::string& part : split_key_path(folder))
    if (!plain_name(part)) return false;
  return true;
}

// Where a package's files are: beside its INF, or for an INF of the driver store where the INF
// was copied from (its PNF tells).
std::string package_folder(Machine& machine, const std::string& inf_path) {
  // Outside the INF folder, the package is simply the folder that holds the INF.
  if (!equal_ignoring_case(parent_path(inf_path), machine.folders().inf)) return parent_path(inf_path);
  // Swaps the last four characters, so the INF path must end in an extension of that length:
  // "oem3.inf" becomes "oem3.pnf".
  const std::string pnf = inf_path.substr(0, inf_path.size() - 4) + ".pnf";
  // A missing PNF reads as empty text, which has no PNF header, so the INF folder itself is then
  // taken as the package.
  auto origin = pnf_source(machine.files().read(pnf).value_or(""));
  return origin ? parent_path(*origin) : parent_path(inf_path);
}

// Serves one installation of one device. It keeps references to the parsed INF and the model,
// which with_installer owns, so it must not outlive that call.
class Installer {
 public:
  Installer(Machine& machine, Devices& devices, DEVINST handle, const std::string& inf_path, const InfFile& inf,
            const InfModel& model, const std::string& matching_id)
      : machine_(machine),
        devices_(devices),
        handle_(handle),
        inf_path_(inf_path),
        inf_(inf),
        model_(model),
        matching_id_(matching_id) {}

  DriverInstallResult run();
  CoInstallerRegistration register_co_installers();

 private:
  // Both are full paths including the file name. An entry is made only after the source was found
  // to exist.
  struct FileCopy {
    std::string source;
    std::string destination;
  };
  // One line of an AddReg section, its root resolved.
  struct RegLine {
    // Begins with a root name such as HKLM, or with whatever the caller passed to stand for HKR.
    std::string key;
    bool key_only = false;
    std::string value_name;
    DWORD flags = 0;
    std::vector<std::string> data;
  };

  std::vector<std::string> directive(const std::string& section, std::string_view key) const;
  std::optional<std::string> folder_of_dirid(const std::string& text) const;
  std::optional<std::string> destination_folder(const std::string& copy_section) const;
  std::string source_folder(const std::string& file_name) const;
  bool collect_copies(const std::string& section, std::vector<FileCopy>& copies) const;
  bool copy_files(const std::vector<FileCopy>& copies) const;
  std::vector<RegLine> add_reg_lines(const std::string& section, const std::string& hkr) const;
  void add_reg(const std::string& section, const std::string& hkr) const;
  void install_services(const std::string& section, const std::string& enum_key);
  void install_interfaces(const std::string& section);
  std::string image_path(const std::string& binary) const;

  Machine& machine_;
  Devices& devices_;
  DEVINST handle_;
  std::string inf_path_;
  const InfFile& inf_;
  const InfModel& model_;
  std::string matching_id_;
  // The service tied to the device, set by install_services and read later by run; empty when the
  // INF associates none.
  std::string service_;
};

// The values of every "key = a, b" line of a section, for a directive such as CopyFiles.
std::vector<std::string> Installer::directive(const std::string& section, std::string_view key) const {
  // Repeated lines with the same key add up in INF order. Empty values are dropped, so
  // collect_copies can look at the first character of each one.
  std::vector<std::string> values;
  for (const InfLine& line : inf_.section(section))
    if (equal_ignoring_case(line.key, key))
      for (const std::string_view value : line.values)
        if (!value.empty()) values.emplace_back(value);
  return values;
}

// Turns an INF folder id into a path without a trailing backslash, so that callers can append "\\"
// and a name. An id outside the switch gives nullopt, and each caller picks its own fallback.
std::optional<std::string> Installer::folder_of_dirid(const std::string& text) const {
  const StandardFolders folders = machine_.folders();
  // 64-bit Windows installs drivers into its own system32, not the 32-bit one.
  const std::string system = folders.system;
  switch (number(text)) {
    case 10: return folders.windows;
    case 11: return system;
    case 12: return system + "\\drivers";
    case 17: return folders.inf;
    case 24: return std::string("C:");
    case 16422: return folders.program_files_native;
    case 16427: return folders.program_files_native + "\\Common Files";
    default: return std::nullopt;
  }
}

std::optional<std::string> Installer::destination_folder(const std::string& copy_section) const {
  // The copy section's own entry wins over DefaultDestDir. With neither present, id 11, the system
  // folder, is used.
  std::string entry = inf_.value("DestinationDirs", copy_section);
  if (entry.empty()) entry = inf_.value("DestinationDirs", "DefaultDestDir");
  std::string subfolder;
  // The second value of an entry is a folder below the id's folder: "MyFiles = 12,vendor" leads to
  // system32\drivers\vendor.
  for (const InfLine& line : inf_.section("DestinationDirs"))
    if (equal_ignoring_case(line.key, copy_section) && line.values.size() > 1) subfolder = line.values[1];
  auto folder = folder_of_dirid(entry.empty() ? "11" : entry);
  // An id that folder_of_dirid does not know falls back to the system folder instead of failing
  // the installation.
  if (!folder) folder = machine_.folders().system;
  if (subfolder.empty()) return folder;
  if (!inner_folder(subfolder)) {
    machine_.log().write("INF: refused destination folder '" + subfolder + "' in " + inf_path_);
    // No folder at all, unlike the fallback above: collect_copies then gives up on the whole
    // package.
    return std::nullopt;
  }
  return *folder + "\\" + subfolder;
}

// Where a file lies in the package: the INF's folder, or the sub-folder that SourceDisksFiles
// and SourceDisksNames give it.
std::string Installer::source_folder(const std::string& file_name) const {
  const std::string package = package_folder(machine_, inf_path_);
  const std::string architecture = machine_.os().x64 ? ".amd64" : ".x86";
  // The list for the machine's architecture is searched before the undecorated one, and the first
  // line that names the file decides.
  for (const std::string& suffix : {architecture, std::string()}) {
    for (const InfLine& line : inf_.section("SourceDisksFiles" + suffix)) {
      if (!equal_ignoring_case(line.key, file_name) || line.values.empty()) continue;
      std::string folder;
      // Disk names have their own fallback, so a decorated file list can be used with an
      // undecorated disk list.
      InfSection disks = inf_.section("SourceDisksNames" + suffix);
      if (!disks) disks = inf_.section("SourceDisksNames");
      // The fourth value of a disk line is its path. With "1 = Disk,,,amd64" and "a.sys = 1,sub"
      // the folder becomes "amd64\sub".
      for (const InfLine& disk : disks)
        if (disk.key == line.values[0] && disk.values.size() > 3) folder = disk.values[3];
      if (line.values.size() > 1 && !line.values[1].empty()) folder += "\\" + std::string(line.values[1]);
      if (!inner_folder(folder)) {
        machine_.log().write("INF: refused source folder '" + folder + "' in " + inf_path_);
        // The empty string means refused; collect_copies tests for it before it builds a path.
        return {};
      }
      std::string path = package;
      for (const std::string& part : split_key_path(folder)) path += "\\" + part;
      return path;
    }
  }
  // A file that neither list mentions is expected directly beside the INF.
  return package;
}

// Appends to `copies` without writing any file, so a caller can gather several sections and stop
// before anything has changed. On false the list may be partly filled and must not be used.
bool Installer::collect_copies(const std::string& section, std::vector<FileCopy>& copies) const {
  for (const std::string& copy : directive(section, "CopyFiles")) {
    std::vector<std::pair<std::string, std::string>> names;  // destination, source
    std::optional<std::string> folder;
    // "@name" copies a single file under its own name and has no copy section, so the default
    // destination applies.
    if (copy[0] == '@') {
      names.emplace_back(copy.substr(1), copy.substr(1));
      folder = destination_folder("DefaultDestDir");
    } else {
      const InfSection lines = inf_.section(copy);
      // A CopyFiles entry that names a section the INF lacks is skipped and does not count as a
      // failure.
      if (!lines) continue;
      for (const InfLine& line : lines) {
        if (line.values.empty() || line.values[0].empty()) continue;
        // INF order is destination, then source. "new.sys,old.sys" copies old.sys under the name
        // new.sys, and "a.sys" alone serves as both.
        names.emplace_back(line.values[0], line.values.size() > 1 && !line.values[1].empty() ? line.values[1] : line.values[0]);
      }
      folder = destination_folder(copy);
    }
    if (!folder) return false;
    for (const auto& [destination, source] : names) {
      if (!plain_file_name(destination) || !plain_file_name(source)) {
        machine_.log().write("INF: refused file name '" + source + "' in " + inf_path_);
        return false;
      }
      const std::string from = source_folder(source);
      // One absent source fails the whole set, so run reports the error before the first copy.
      if (from.empty() || !machine_.files().exists(from + "\\" + source)) return false;
      copies.push_back({from + "\\" + source, *folder + "\\" + destination});
    }
  }
  return true;
}

// Copies the files; true when a file of the started device changed, which takes a restart.
bool Installer::copy_files(const std::vector<FileCopy>& copies) const {
  // Asked once, before any file is written, so the answer describes the device as the copying
  // finds it.
  const bool started = devices_.started(machine_, handle_);
  bool in_use_replaced = false;
  for (const FileCopy& copy : copies) {
    auto contents = machine_.files().read(copy.source);
    auto old = machine_.files().read(copy.destination);
    // Only a changed file of a started device counts. A new destination, or one with the same
    // contents, asks for no restart.
    if (old && *old != *contents && started) in_use_replaced = true;
    machine_.files().write(copy.destination, *contents);
  }
  return in_use_replaced;
}

// Reads the AddReg sections without touching the registry. `hkr` is what HKR stands for: run
// passes the driver key or the device's parameters key, install_services the service key, and
// register_co_installers the bare text "HKR" because it only looks at the lines. Lines with other
// unknown roots are left out.
std::vector<Installer::RegLine> Installer::add_reg_lines(const std::string& section, const std::string& hkr) const {
  std::vector<RegLine> found;
  for (const std::string& name : directive(section, "AddReg")) {
    for (const InfLine& line : inf_.section(name)) {
      // Values are root, subkey, value name, flags, then data. A line needs at least the first
      // two, though the subkey may be empty.
      if (line.values.size() < 2) continue;
      const std::string root = upper_ascii(line.values[0]);
      RegLine reg;
      if (root == "HKR") reg.key = hkr;
      else if (root == "HKLM" || root == "HKCR" || root == "HKCU" || root == "HKU") reg.key = root;
      else continue;
      if (!line.values[1].empty()) reg.key += "\\" + std::string(line.values[1]);
      reg.flags = line.values.size() > 3 ? number(line.values[3]) : 0;
      // "HKR,Settings" has two values and so only creates a key; the flag asks for the same on a
      // longer line.
      reg.key_only = line.values.size() < 3 || (reg.flags & kAddRegKeyOnly);
      if (!reg.key_only) reg.value_name = line.values[2];
      // The min keeps the start within the list when a line has fewer than four values; its data
      // is then empty.
      reg.data.assign(line.values.begin() + std::min<size_t>(4, line.values.size()), line.values.end());
      found.push_back(std::move(reg));
    }
  }
  return found;
}

void Installer::add_reg(const std::string& section, const std::string& hkr) const {
  Registry& registry = machine_.registry();
  for (const RegLine& line : add_reg_lines(section, hkr)) {
    if (line.key_only) {
      registry.create(line.key);
      continue;
    }
    // The check has to come before any type is chosen, since every branch below overwrites the
    // value.
    if ((line.flags & kAddRegNoClobber) && registry.value(line.key, line.value_name)) continue;
    // A line without data still writes its value: an empty string, or 0 for a DWORD.
    const std::string first = line.data.empty() ? std::string() : line.data[0];
    // Must be tested first and against the full mask. A DWORD's flags also contain the
    // multi-string and binary bits, so either of those tests would claim it.
    if ((line.flags & kAddRegDword) == kAddRegDword) {
      registry.set_value(line.key, line.value_name, REG_DWORD, reg_dword_bytes(number(first)));
    } else if (line.flags & kAddRegMultiSz) {
      registry.set_value(line.key, line.value_name, REG_MULTI_SZ, reg_multi_sz_bytes(line.data));
    } else if (line.flags & kAddRegExpandSz) {
      registry.set_value(line.key, line.value_name, REG_EXPAND_SZ, reg_sz_bytes(first));
    } else if (line.flags & kAddRegBinary) {
      std::vector<BYTE> bytes;
      // Each data item is one byte in hexadecimal, with or without a prefix: "1f" gives 31.
      for (const std::string& byte : line.data) bytes.push_back(BYTE(std::strtoul(byte.c_str(), nullptr, 16)));
      registry.set_value(line.key, line.value_name, REG_BINARY, std::move(bytes));
    } else {
      // Flags of 0, or none at all, end up here as a plain string.
      registry.set_value(line.key, line.value_name, REG_SZ, reg_sz_bytes(first));
    }
  }
}

// The next free instance number of a class ("0000", "0001", ...).
// How the service's image is written into its key.
std::string Installer::image_path(const std::string& binary) const {
  // The comparison ignores case, but the rest of the path keeps its spelling.
  // C:\Windows\system32\drivers\a.sys becomes \SystemRoot\system32\DRIVERS\a.sys from Vista on,
  // and system32\DRIVERS\a.sys before it. A binary elsewhere keeps its full path.
  const std::string drivers = upper_ascii(machine_.folders().system + "\\drivers\\");
  if (upper_ascii(binary).compare(0, drivers.size(), drivers) == 0) {
    const std::string relative = "system32\\DRIVERS\\" + binary.substr(drivers.size());
    return machine_.os().is_vista_or_later() ? "\\SystemRoot\\" + relative : relative;
  }
  return binary;
}

// Works through the AddService lines, whose values are the service name, flags and the section
// that describes the service. The section name passed in must be the decorated one, since
// ".Services" is appended to it.
void Installer::install_services(const std::string& section, const std::string& enum_key) {
  Registry& registry = machine_.registry();
  for (const InfLine& line : inf_.section(section + ".Services")) {
    if (!equal_ignoring_case(line.key, "AddService") || line.values.empty() || line.values[0].empty()) continue;
    const std::string name(line.values[0]);
    // The name becomes part of a registry path, so a bad one is logged and skipped while the other
    // services are still installed.
    if (!valid_service_name(name)) {
      machine_.log().write("INF: refused service name '" + name + "' in " + inf_path_);
      continue;
    }
    const DWORD flags = line.values.size() > 1 ? number(line.values[1]) : 0;
    const std::string key = std::string(kServicesRoot) + "\\" + name;
    // Without a describing section the service gets only a bare key, made in the else branch.
    if (line.values.size() > 2 && inf_.section(line.values[2])) {
      const std::string install(line.values[2]);
      struct Field {
        const char* inf_key;
        const char* value_name;
      };
      // Only fields the INF fills are written, so an existing service keeps its other values.
      for (const Field field : {Field{"ServiceType", "Type"}, Field{"StartType", "Start"},
                                Field{"ErrorControl", "ErrorControl"}, Field{"Tag", "Tag"}}) {
        const std::string text = inf_.value(install, field.inf_key);
        if (!text.empty()) registry.set_value(key, field.value_name, REG_DWORD, reg_dword_bytes(number(text)));
      }
      const std::string binary = inf_.value(install, "ServiceBinary");
      if (!binary.empty()) {
        // "%12%\\name.sys": a folder id, then the path below it.
        const size_t slash = binary.find('\\');
        std::string path = binary;
        if (slash != std::string::npos) {
          // For "%12%\a.sys" the part before the slash is "%12%". Without its percent signs it is
          // id 12, and "\a.sys" is appended to the drivers folder.
          std::string dirid = binary.substr(0, slash);
          std::erase(dirid, '%');
          // With an unknown id the path stays as the INF wrote it, and full_windows_path decides
          // whether it is accepted.
          if (auto folder = folder_of_dirid(dirid)) path = *folder + binary.substr(slash);
        }
        // Stored normalised, relative paths taken from the Windows folder; no "..\" reaches the key.
        if (const std::optional<std::string> full = full_windows_path(path, machine_.folders().windows))
          registry.set_value(key, "ImagePath", REG_EXPAND_SZ, reg_sz_bytes(image_path(*full)));
        else
          machine_.log().write("SetupAPI: refused ServiceBinary '" + binary + "': not a path on drive C:");
      }
      for (const char* text_field : {"DisplayName", "Description"}) {
        const std::string text = inf_.value(install, text_field);
        if (!text.empty()) registry.set_value(key, text_field, REG_SZ, reg_sz_bytes(text));
      }
      const std::string group = inf_.value(install, "LoadOrderGroup");
      if (!group.empty()) registry.set_value(key, "Group", REG_SZ, reg_sz_bytes(group));
      add_reg(install, key);
    } else {
      registry.create(key);
    }
    // Other services are installed but not tied to the device. If several carry the flag, the last
    // one is kept.
    if (flags & kAssociatedService) {
      service_ = name;
      registry.set_value(enum_key, "Service", REG_SZ, reg_sz_bytes(name));
    }
  }
}

// Adds the INF's interface classes to the device, then writes keys for all classes the device has,
// including those it had before. The handle must be a known one, as with_installer ensures.
void Installer::install_interfaces(const std::string& section) {
  DevNode* node = devices_.find(handle_);
  for (const InfLine& line : inf_.section(section + ".Interfaces")) {
    if (!equal_ignoring_case(line.key, "AddInterface") || line.values.empty()) continue;
    const std::string guid = upper_ascii(line.values[0]);
    bool known = false;
    // Compared without case so that installing again does not list a class twice.
    for (const std::string& existing : node->device.interfaces) known = known || equal_ignoring_case(existing, guid);
    if (!known) node->device.interfaces.push_back(guid);
  }
  Registry& registry = machine_.registry();
  for (const std::string& guid : node->device.interfaces) {
    // A backslash would split the registry key, so USB\VID_1234\5 is written as USB#VID_1234#5.
    // The key below the class is then ##?#USB#VID_1234#5#{guid}.
    std::string device_part = node->device.instance_id;
    for (char& c : device_part)
      if (c == '\\') c = '#';
    const std::string key = std::string(kDeviceClassesRoot) + "\\" + guid + "\\##?#" + device_part + "#" + guid;
    registry.set_value(key, "DeviceInstance", REG_SZ, reg_sz_bytes(node->device.instance_id));
    registry.set_value(key + "\\#GLOBAL", "SymbolicLink", REG_SZ,
                       reg_sz_bytes("\\\\?\\" + device_part + "#" + guid + "\\GLOBAL"));
    registry.set_value(key + "\\#GLOBAL\\Control", "Linked", REG_DWORD, reg_dword_bytes(1));
  }
}

// What SetupAPI does at DIF_REGISTER_COINSTALLERS: the package's co-installer files are copied
// and the co-installers that its .CoInstallers section adds as CoInstallers32 are named.
CoInstallerRegistration Installer::register_co_installers() {
  // Writes no registry values itself; run adds the .CoInstallers lines to the driver key later.
  // Until then the caller learns the names from the result.
  CoInstallerRegistration registration;
  auto section = decorated_install_section(inf_, machine_.os(), model_.install_section);
  if (!section) {
    registration.error = ERROR_SECTION_NOT_FOUND;
    return registration;
  }
  const std::string co_section = *section + ".CoInstallers";
  std::vector<FileCopy> copies;
  if (!collect_copies(co_section, copies)) {
    registration.error = ERROR_FILE_NOT_FOUND;
    return registration;
  }
  registration.reboot_required = copy_files(copies);
  // The key equals "HKR" only when the line has no subkey, so a CoInstallers32 value further down
  // is ignored.
  for (const RegLine& line : add_reg_lines(co_section, "HKR"))
    if (line.key == "HKR" && equal_ignoring_case(line.value_name, "CoInstallers32"))
      registration.co_installers.insert(registration.co_installers.end(), line.data.begin(), line.data.end());
  return registration;
}

// Everything that can fail is checked before the device's keys or driver files change, so an error
// return leaves the device as it was. Past the INF copy there is no error return.
DriverInstallResult Installer::run() {
  DriverInstallResult result;
  const std::string class_guid = upper_ascii(inf_.value("Version", "ClassGuid"));
  // A GUID in braces has 38 characters: 32 digits, 4 hyphens and 2 braces. The comparison with the
  // old driver key relies on this length.
  if (class_guid.size() != 38) {
    result.error = ERROR_INVALID_CLASS;
    return result;
  }
  auto section = decorated_install_section(inf_, machine_.os(), model_.install_section);
  if (!section) {
    result.error = ERROR_SECTION_NOT_FOUND;
    return result;
  }
  std::vector<FileCopy> copies;
  // Both sections go into one list, so a missing co-installer stops the installation before the
  // driver's own files are copied.
  if (!collect_copies(*section, copies) || !collect_copies(*section + ".CoInstallers", copies)) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }

  // The package enters the driver store, unless it is installed from there.
  std::string oem_name = file_name_of(inf_path_);
  if (!equal_ignoring_case(parent_path(inf_path_), machine_.folders().inf)) {
    // Style 0 accepts an identical INF that is already stored: its existing name comes back
    // without an error.
    const OemInfCopy copy = copy_oem_inf(machine_, inf_path_, 0);
    if (copy.error != ERROR_SUCCESS) {
      result.error = copy.error;
      return result;
    }
    oem_name = copy.name;
  }
  result.oem_inf = oem_name;

  // Taken before files and keys change, since it decides at the end whether a removal is
  // announced.
  const bool was_started = devices_.started(machine_, handle_);
  const bool file_in_use_replaced = copy_files(copies);

  Registry& registry = machine_.registry();
  DevNode* node = devices_.find(handle_);
  const std::string enum_key = Devices::enum_key(node->device.instance_id);
  std::string driver = devices_.driver_key(machine_, handle_);
  // A driver key looks like "{guid}\0003". It is reused while the class stays the same; a driver
  // of another class drops the old key and gets a new number.
  if (driver.empty() || upper_ascii(driver).compare(0, 38, class_guid) != 0) {
    if (!driver.empty()) registry.remove(std::string(kClassRoot) + "\\" + driver);
    driver = new_driver_key(registry, class_guid);
  }
  const std::string class_key = std::string(kClassRoot) + "\\" + class_guid;
  const std::string class_name = inf_.value("Version", "Class");
  // The first driver of a class names it; later ones leave the name alone.
  if (!registry.value(class_key, "Class")) registry.set_value(class_key, "Class", REG_SZ, reg_sz_bytes(class_name));
  const std::string driver_path = std::string(kClassRoot) + "\\" + driver;
  // The key is emptied before it is filled again, so no values of the previous driver remain in
  // it.
  registry.remove(driver_path);
  const std::string driver_ver = inf_.value("Version", "DriverVer");
  std::string driver_version;
  for (const InfLine& line : inf_.section("Version"))
    if (equal_ignoring_case(line.key, "DriverVer") && line.values.size() > 1) driver_version = line.values[1];
  const std::string base_section = model_.install_section;
  const struct {
    const char* name;
    std::string text;
  } values[] = {
      {"DriverDesc", model_.description},
      {"ProviderName", inf_.value("Version", "Provider")},
      {"DriverDate", driver_ver},
      {"DriverVersion", driver_version},
      {"MatchingDeviceId", lower_ascii(matching_id_)},
      {"InfPath", oem_name},
      {"InfSection", base_section},
      {"InfSectionExt", section->substr(base_section.size())},
  };
  // Empty values are left out, except InfSectionExt, where empty means that the undecorated
  // section was used. For section "Dev.NTamd64" with base "Dev" it is ".NTamd64".
  for (const auto& value : values)
    if (!value.text.empty() || std::string_view(value.name) == "InfSectionExt")
      registry.set_value(driver_path, value.name, REG_SZ, reg_sz_bytes(value.text));
  // Runs after the fixed values, so the INF's own lines can replace them.
  add_reg(*section, driver_path);
  add_reg(*section + ".CoInstallers", driver_path);

  registry.set_value(enum_key, "DeviceDesc", REG_SZ, reg_sz_bytes(model_.description));
  registry.set_value(enum_key, "Mfg", REG_SZ, reg_sz_bytes(model_.manufacturer));
  registry.set_value(enum_key, "Class", REG_SZ, reg_sz_bytes(class_name));
  registry.set_value(enum_key, "ClassGUID", REG_SZ, reg_sz_bytes(class_guid));
  registry.set_value(enum_key, "Driver", REG_SZ, reg_sz_bytes(driver));
  registry.set_value(enum_key, "ConfigFlags", REG_DWORD, reg_dword_bytes(0));
  // The .HW section belongs to the device and not to the driver, so its HKR is the key below the
  // Enum key.
  add_reg(*section + ".HW", enum_key + "\\Device Parameters");
  install_services(*section, enum_key);
  install_interfaces(*section);

  // service_ is filled by install_services, so this has to follow it. The device is entered as the
  // service's one instance, number 0.
  if (!service_.empty()) {
    const std::string service_enum = std::string(kServicesRoot) + "\\" + service_ + "\\Enum";
    registry.set_value(service_enum, "0", REG_SZ, reg_sz_bytes(node->device.instance_id));
    registry.set_value(service_enum, "Count", REG_DWORD, reg_dword_bytes(1));
    registry.set_value(service_enum, "NextInstance", REG_DWORD, reg_dword_bytes(1));
  }

  // An absent or disabled device gets its keys but announces nothing.
  if (node->present && !node->disabled) {
    // All removals are recorded before the arrivals, so a running device is seen to leave and come
    // back with its new driver.
    if (was_started)
      for (const std::string& interface_class : node->device.interfaces)
        devices_.record(machine_, DBT_DEVICEREMOVECOMPLETE, node, interface_class);
    for (const std::string& interface_class : node->device.interfaces)
      devices_.record(machine_, DBT_DEVICEARRIVAL, node, interface_class);
  }
  result.reboot_required = file_in_use_replaced || devices_.faults().reboot_after_install;
  return result;
}

// Runs `work` on an Installer for the INF's model that names `matching_id`; the result's error
// tells when there is none.
template <class Result, class Work>
Result with_installer(Machine& machine, Devices& devices, DEVINST handle, const std::string& inf_path,
                      const std::string& matching_id, Work work) {
  // Result can be any type with an `error` member that takes these codes. `work` runs at most
  // once, and only when a model matches.
  Result result;
  if (!devices.find(handle)) {
    result.error = ERROR_NO_SUCH_DEVINST;
    return result;
  }
  auto text = machine.files().read(inf_path);
  if (!text) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  auto inf = InfFile::parse(std::move(*text));
  if (!inf) {
    result.error = ERROR_WRONG_INF_STYLE;
    return result;
  }
  for (const InfModel& model : inf_models(*inf, machine.os()))
    for (const std::string& id : model.ids)
      if (equal_ignoring_case(id, matching_id)) {
        // Passes on the id as the INF spells it. The INF and the model live only until this
        // function returns, so `work` must not keep the installer.
        Installer installer(machine, devices, handle, inf_path, *inf, model, id);
        return work(installer);
      }
  result.error = ERROR_NO_MORE_ITEMS;
  return result;
}

}  // namespace

DriverInstallResult Devices::install_driver(Machine& machine, DEVINST handle, const std::string& inf_path,
                                            const std::string& matching_id) {
  return with_installer<DriverInstallResult>(machine, *this, handle, inf_path, matching_id, [&](Installer& installer) {
    DriverInstallResult result = installer.run();
    // A failed installation must not begin the second stage.
    if (result.error == ERROR_SUCCESS) start_second_stage(machine, handle);
    return result;
  });
}

CoInstallerRegistration Devices::register_co_installers(Machine& machine, DEVINST handle, const std::string& inf_path,
                                                        const std::string& matching_id) {
  return with_installer<CoInstallerRegistration>(machine, *this, handle, inf_path, matching_id,
                                                 [](Installer& installer) { return installer.register_co_installers(); });
}

// Lets the INF choose the id: best_driver finds it and install_driver looks it up again. A failed
// match is returned as the installation's error.
DriverInstallResult Devices::install_driver_from(Machine& machine, DEVINST handle, const std::string& inf_path) {
  const DriverMatch match = best_driver(machine, handle, inf_path);
  if (match.error == ERROR_SUCCESS) return install_driver(machine, handle, inf_path, match.matching_id);
  DriverInstallResult result;
  result.error = match.error;
  return result;
}

DriverMatch Devices::best_driver(Machine& machine, DEVINST handle, const std::string& inf_path) const {
  DriverMatch match;
  const DevNode* node = find(handle);
  if (!node) {
    match.error = ERROR_NO_SUCH_DEVINST;
    return match;
  }
  auto text = machine.files().read(inf_path);
  auto inf = text ? InfFile::parse(std::move(*text)) : std::nullopt;
  if (!inf) {
    // Moving the string out does not empty the optional, so `text` still tells an unreadable file
    // from one that does not parse.
    match.error = text ? ERROR_WRONG_INF_STYLE : ERROR_FILE_NOT_FOUND;
    return match;
  }
  // Hardware ids come before compatible ids, and the search below keeps this order.
  std::vector<std::string> ids = node->device.hardware_ids;
  ids.insert(ids.end(), node->device.compatible_ids.begin(), node->device.compatible_ids.end());
  const std::vector<InfModel> models = inf_models(*inf, machine.os());
  // The device's ids form the outer loop, so its earliest id wins even if a later model in the INF
  // holds it. For ids A, B and models listing B then A, the match is A.
  for (const std::string& id : ids)
    for (const InfModel& model : models)
      for (const std::string& model_id : model.ids)
        if (equal_ignoring_case(model_id, id)) {
          match.matching_id = model_id;
          return match;
        }
  match.error = ERROR_NO_MORE_ITEMS;
  return match;
}

}  // namespace winsim
