// The driver store: OEM INF files copied into the INF folder as oemN.inf, each with its compiled
// twin oemN.pnf.
#include <setupapi.h>

#include <algorithm>
#include <unordered_set>

#include "device_registry.h"
#include "inf.h"
#include "winsim/devices.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

// Keeps third-party INF files in the INF folder under numbered names. Each new INF gets a PNF
// beside it that records where it was copied from, and the installer reads that path back to find
// the package's other files. Copying reuses a stored INF with the same contents, and removal
// refuses one that a device's driver key still names unless it is forced. No separate index is
// kept: the folder's entries and the registry are read anew on each call.
constexpr std::string_view kPnfHeader = "PNF\r\nInfSource=";

bool is_oem_inf_name(std::string_view name) {
  const std::string upper = upper_ascii(name);
  // Eight characters is the shortest possible name, "oem0.inf"; "oem.inf" has seven and no number.
  if (upper.size() < 8 || upper.compare(0, 3, "OEM") != 0 || upper.compare(upper.size() - 4, 4, ".INF") != 0)
    return false;
  // Everything between the prefix and the extension must be a digit, so "oemsetup.inf" is not
  // taken for a stored package.
  for (size_t i = 3; i < upper.size() - 4; ++i)
    if (upper[i] < '0' || upper[i] > '9') return false;
  return true;
}

// Cuts off the last four characters, so the name must already end in ".inf".
std::string pnf_name(std::string_view inf_name) { return std::string(inf_name.substr(0, inf_name.size() - 4)) + ".pnf"; }


// The OEM INFs that installed devices use: the InfPath of every driver key an Enum key names.
bool oem_inf_in_use(Machine& machine, std::string_view name) {
  // Enum keys lie three levels deep: enumerator, device, instance. The instance's Driver value
  // leads to the driver key that holds InfPath.
  Registry& registry = machine.registry();
  for (const std::string& enumerator : subkey_names(registry, kEnumRoot)) {
    const std::string enumerator_key = std::string(kEnumRoot) + "\\" + enumerator;
    for (const std::string& device : subkey_names(registry, enumerator_key)) {
      const std::string device_key = enumerator_key + "\\" + device;
      for (const std::string& instance : subkey_names(registry, device_key)) {
        auto driver = reg_text(registry, device_key + "\\" + instance, "Driver");
        // An instance without a driver cannot hold an INF in use.
        if (!driver) continue;
        auto inf = reg_text(registry, std::string(kClassRoot) + "\\" + *driver, "InfPath");
        if (inf && equal_ignoring_case(*inf, name)) return true;
      }
    }
  }
  return false;
}

// The OEM INF files among the entries of the INF folder, by upper-case name.
std::vector<std::string> oem_inf_names(const std::vector<FileSystem::Name>& entries) {
  std::vector<std::string> names;
  for (const FileSystem::Name& entry : entries)
    if (!entry.folder && is_oem_inf_name(entry.name)) names.push_back(entry.name);
  // The order is that of text and not of numbers: oem10.inf comes before oem2.inf.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return upper_ascii(a) < upper_ascii(b); });
  return names;
}

}  // namespace

// pnf_source must be able to read this back, so the header and the line end have to change in both
// together.
std::string pnf_contents(const std::string& source_path) {
  return std::string(kPnfHeader) + source_path + "\r\n";
}

std::optional<std::string> pnf_source(std::string_view contents) {
  // Text without the exact header, including the empty text callers pass for a missing file, has
  // no source.
  if (contents.substr(0, kPnfHeader.size()) != kPnfHeader) return std::nullopt;
  std::string_view rest = contents.substr(kPnfHeader.size());
  // The path ends at the carriage return; if there is none, all the remaining text is taken.
  return std::string(rest.substr(0, rest.find('\r')));
}

std::vector<std::string> oem_infs(Machine& machine) {
  // A folder that cannot be listed counts as holding no packages.
  return oem_inf_names(machine.files().names(machine.folders().inf).value_or(std::vector<FileSystem::Name>{}));
}

std::vector<DriverPackage> driver_packages(Machine& machine) {
  std::vector<DriverPackage> packages;
  const std::string inf_folder = machine.folders().inf;
  for (const std::string& name : oem_infs(machine)) {
    DriverPackage package;
    package.name = name;
    // A stored INF that does not parse is still listed, with its name and source but without the
    // details.
    if (auto inf = InfFile::parse(machine.files().read(inf_folder + "\\" + name).value_or(""))) {
      package.provider = inf->value("Version", "Provider");
      package.class_name = inf->value("Version", "Class");
      // The INF reader splits the date and version at the comma, so they are joined again here.
      for (const InfLine& line : inf->section("Version"))
        if (equal_ignoring_case(line.key, "DriverVer") && !line.values.empty())
          package.driver_ver = std::string(line.values[0]) + (line.values.size() > 1 ? "," + std::string(line.values[1]) : "");
    }
    package.source = pnf_source(machine.files().read(inf_folder + "\\" + pnf_name(name)).value_or("")).value_or("");
    packages.push_back(std::move(package));
  }
  return packages;
}

// Returns the stored name and path of the INF, whether it was copied now or was there before.
// Nothing is written until the source has been read and parsed.
OemInfCopy copy_oem_inf(Machine& machine, const std::string& source_path, DWORD copy_style) {
  OemInfCopy result;
  auto text = machine.files().read(source_path);
  if (!text) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  if (!InfFile::parse(*text)) {
    result.error = ERROR_WRONG_INF_STYLE;
    return result;
  }
  const std::string inf_folder = machine.folders().inf;
  // The folder is listed once: its OEM INFs are compared, and a new one takes the first free number.
  const std::vector<FileSystem::Name> entries = machine.files().names(inf_folder).value_or(std::vector<FileSystem::Name>{});
  for (const std::string& name : oem_inf_names(entries)) {
    // Whole contents are compared, so the same INF from another folder counts as stored, and its
    // PNF keeps the first source path.
    if (machine.files().read(inf_folder + "\\" + name) != text) continue;
    result.name = name;
    result.path = inf_folder + "\\" + name;
    result.existed = true;
    // The name and path are filled in even with this error, so the caller can tell which file
    // exists.
    if (copy_style & SP_COPY_NOOVERWRITE) result.error = ERROR_FILE_EXISTS;
    return result;
  }
  // Reached only when no stored INF is identical, so there is nothing to replace.
  if (copy_style & SP_COPY_REPLACEONLY) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  std::unordered_set<std::string> taken;  // upper-case names
  // All entries are included, folders too, because any of them would occupy the name.
  for (const FileSystem::Name& entry : entries) taken.insert(upper_ascii(entry.name));
  for (unsigned number = 0;; ++number) {
    const std::string name = "oem" + std::to_string(number) + ".inf";
    const std::string path = inf_folder + "\\" + name;
    // A leftover PNF also blocks its number, so it is not overwritten. With oem0.inf and oem1.pnf
    // present, the new file is oem2.inf.
    if (taken.contains(upper_ascii(name)) || taken.contains(upper_ascii(pnf_name(name)))) continue;
    machine.files().write(path, *text);
    machine.files().write(inf_folder + "\\" + pnf_name(name), pnf_contents(source_path));
    result.name = name;
    result.path = path;
    return result;
  }
}

DWORD uninstall_oem_inf(Machine& machine, const std::string& name, bool force) {
  // The name is appended to the INF folder, so separators and colons are refused first.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return ERROR_INVALID_PARAMETER;
  // Only numbered OEM names may be removed; other INFs in the folder stay.
  if (!is_oem_inf_name(name)) return ERROR_NOT_AN_INSTALLED_OEM_INF;
  const std::string inf_folder = machine.folders().inf;
  const std::string path = inf_folder + "\\" + name;
  const FileSystem::Lookup lookup = machine.files().lookup(path);
  if (!lookup.exists) return ERROR_FILE_NOT_FOUND;
  // `force` skips just this check; the name must still be valid and the file must exist.
  if (!force && oem_inf_in_use(machine, name)) return ERROR_INF_IN_USE_BY_DEVICES;
  std::error_code ignored;
  std::filesystem::remove(lookup.host, ignored);
  machine.files().forget_attributes(path);
  const FileSystem::Lookup pnf = machine.files().lookup(inf_folder + "\\" + pnf_name(name));
  // The PNF may be missing, which does not make the removal fail.
  if (pnf.exists) {
    std::filesystem::remove(pnf.host, ignored);
    machine.files().forget_attributes(inf_folder + "\\" + pnf_name(name));
  }
  return ERROR_SUCCESS;
}

}  // namespace winsim
