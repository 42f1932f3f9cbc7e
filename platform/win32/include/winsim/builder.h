// Building machines for tests and tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"

namespace winsim {

class MachineBuilder {
 public:
  explicit MachineBuilder(std::string_view os_preset = "xp32");  // throws for an unknown preset
  explicit MachineBuilder(OsDescription os);

  MachineBuilder& media_center(bool on = true);
  MachineBuilder& service_pack(std::string text, WORD major, WORD minor = 0);
  MachineBuilder& locale(LCID user_lcid, LANGID system_langid);
  // The user our processes run as (created when missing; the new machine has the administrator "User").
  MachineBuilder& user(std::string name, bool administrator = true);
  MachineBuilder& other_user(std::string name, bool administrator = false);
  // A user's password (the machine keeps a salted hash of it); the user must exist by then.
  MachineBuilder& password(std::string user, std::string password);
  MachineBuilder& elevated(bool on = true);
  MachineBuilder& uac(bool enabled);  // Vista and later: EnableLUA
  // How the person answers User Account Control's prompt (approve for an administrator by default).
  MachineBuilder& elevation_prompt(ElevationPrompt answer);
  MachineBuilder& program(std::string path);
  MachineBuilder& folder(std::string path);
  MachineBuilder& file(std::string path, std::string contents, DWORD attributes = 0);
  // A program file (see programs.h): its marker names the registered program, exit code and run time.
  MachineBuilder& program_file(std::string path, ProgramFile program = {});
  MachineBuilder& reg_key(std::string path);
  MachineBuilder& reg_sz(std::string path, std::string name, std::string value);
  MachineBuilder& reg_expand_sz(std::string path, std::string name, std::string value);
  MachineBuilder& reg_multi_sz(std::string path, std::string name, std::vector<std::string> values);
  MachineBuilder& reg_dword(std::string path, std::string name, DWORD value);
  MachineBuilder& reg_binary(std::string path, std::string name, std::vector<BYTE> data);
  MachineBuilder& deny_key(std::string path, REGSAM access = KEY_ALL_ACCESS);
  // Owner and DACL of a file or folder (which must exist) and of a registry key (created when missing).
  MachineBuilder& file_security(std::string path, SecurityInfo security);
  MachineBuilder& key_security(std::string path, SecurityInfo security);
  // A service: its key and its run state.
  MachineBuilder& service(ServiceSpec spec);
  // A running process with its modules (full paths; the image comes first) and threads. `user` is an
  // account name, "SYSTEM" for the system, empty for the process user. A zero id is given out.
  MachineBuilder& process(std::string image_path, std::vector<std::string> modules = {}, std::string user = {},
                          int threads = 1, DWORD id = 0);
  // Devices: a PCI device is there from the start, a USB device is plugged in when the machine is
  // built, or `after_ms` of machine time later.
  MachineBuilder& pci_device(PciDevice device);
  MachineBuilder& usb_device(UsbDevice device, std::uint64_t after_ms = 0);
  MachineBuilder& remove_export(std::string module, std::string name);
  MachineBuilder& at(std::filesystem::path folder);  // a persistent machine folder
  MachineBuilder& then(std::function<void(Machine&)> step);

  // A build that fails leaves the host as it found it: the folders it made are removed, and the
  // machine's files it added to a folder that was there (and held no machine).
  std::shared_ptr<Machine> build() const;
  // build() and set_current_machine().
  std::shared_ptr<Machine> make_current() const;

 private:
  OsDescription os_;
  std::filesystem::path folder_;
  std::vector<std::function<void(Machine&)>> steps_;
};

}  // namespace winsim
