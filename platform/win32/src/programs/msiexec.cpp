// msiexec: installs (/i) and removes (/x) a Windows Installer package. An installed package is its
// product's key under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, named by a product
// code made from the package's file name. Exit codes as msiexec gives them.
#include "system_programs.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr DWORD kSuccess = 0;
constexpr DWORD kUnknownProduct = 1605;
constexpr DWORD kPackageOpenFailed = 1619;
constexpr DWORD kInvalidCommandLine = 1639;
constexpr std::uint64_t kRunTimeMs = 2000;
constexpr const char* kUninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// msiexec reads an option glued to a quoted path ("C:\a.msi"/quiet) as an option of its own.
std::vector<std::string> msiexec_words(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    size_t start = 0;
    while (start < arg.size()) {
      const size_t slash = arg.find('/', start + 1);
      words.push_back(arg.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash;
    }
  }
  return words;
}

std::string display_name_of(const std::string& package) {
  std::string name = file_name_of(package);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

ProgramResult run_msiexec(ProgramRun& run) {
  const std::vector<std::string> words = msiexec_words(run.args);
  std::string action;
  std::string package;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool install = equal_ignoring_case(words[i], "/i");
    const bool remove = equal_ignoring_case(words[i], "/x");
    if ((install || remove) && i + 1 < words.size()) {
      action = words[i];
      package = words[++i];
    }
  }
  if (package.empty()) return {kInvalidCommandLine, kRunTimeMs};

  Machine& machine = run.machine;
  std::optional<std::string> path = full_windows_path(package, run.current_directory);
  if (!path || !machine.files().exists(*path)) return {kPackageOpenFailed, kRunTimeMs};
  const std::string product_key = kUninstallKey + stable_guid(file_name_of(*path));
  Registry& registry = machine.registry();
  if (equal_ignoring_case(action, "/x")) {
    if (!registry.remove(product_key)) return {kUnknownProduct, kRunTimeMs};
    return {kSuccess, kRunTimeMs};
  }
  registry.set_value(product_key, "DisplayName", REG_SZ, reg_sz_bytes(display_name_of(*path)));
  registry.set_value(product_key, "InstallSource", REG_SZ, reg_sz_bytes(parent_path(*path) + "\\"));
  registry.set_value(product_key, "PackageName", REG_SZ, reg_sz_bytes(file_name_of(*path)));
  registry.set_value(product_key, "UninstallString", REG_EXPAND_SZ,
                     reg_sz_bytes("MsiExec.exe /X" + stable_guid(file_name_of(*path))));
  registry.set_value(product_key, "WindowsInstaller", REG_DWORD, reg_dword_bytes(1));
  return {kSuccess, kRunTimeMs};
}

}  // namespace winsim
