// The simulated Windows machine behind our Win32 API.
//
// Usage notes
// -----------
// Tests build a machine and make it the process's current machine; the Windows code under test then
// runs against it through the ordinary API (<windows.h>):
//
//     auto machine = winsim::MachineBuilder("vista64")
//                        .user("Ann", /*administrator=*/true)
//                        .file("C:\\Data\\a.ini", "[S]\r\nK=V\r\n")
//                        .reg_dword("HKLM\\SOFTWARE\\Vendor", "Count", 3)
//                        .make_current();
//     machine->script().answer(IDOK, "Error");      // the next box captioned "Error" gets OK
//     ... run the code ...
//     EXPECT_TRUE(machine->log().contains("done"));  // debugger output
//     EXPECT_EQ(machine->message_boxes().size(), 1u);
//
// A machine built without at() lives in a temporary folder that goes away with it. Programs use
// current_machine(): the folder that WINSIM_MACHINE names (qInst_Tools refuses to run without it),
// else a fresh Windows XP machine in a temporary folder, on a real-time clock (WINSIM_CLOCK_SPEED sets a speed factor; tests keep the
// virtual clock of a built machine). A machine folder holds machine.json (edition, users, program,
// locale, trimmed exports, file attributes, devices and the registry: the whole saved state, with
// runs of the small subkeys of large keys in registry-<hash>.json files that it names, read when
// first used) and drive_c/ (drive C:, live: file calls work on it directly); debug.log collects the
// debugger output. save() writes the runs that are new, then machine.json aside and renames it into
// place, the one step that commits, so an interrupted save leaves the last whole state; the current machine opened from WINSIM_MACHINE is
// saved when the program saves it (save_current_machine(), so it can exit non-zero when that fails),
// else when the process ends. No entry of the folder is followed when it is a link.
//
// A machine made or opened in a folder holds that folder while it lives (machine.lock): one process at
// a time changes a machine, and another that opens it gets MachineInUse. The holder takes changes that
// other processes ask for (see machine_changes.h) through the local socket machine.sock and applies
// them to its own model, so nothing is lost and its windows see them. read() gives the state without
// holding the folder.
//
// The model is guarded by one lock: API calls take it; code that reads or changes the model while
// other threads run API calls takes lock() too. The clock, the log and the scripted user have their
// own locks. OS presets: 95 98 98se me nt4 2000 xp32 xp64 2003 vista32 vista64 7 7x86.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "accounts.h"
#include "clock.h"
#include "desktop.h"
#include "devices.h"
#include "files.h"
#include "log.h"
#include "modules.h"
#include "os.h"
#include "processes.h"
#include "programs.h"
#include "registry.h"
#include "services.h"
#include "user.h"

namespace winsim {

class ChangeServer;
class FolderLock;
class JsonReader;
class JsonWriter;
class Handles;
class ProfileFiles;
class PartWriter;
class RegistryParts;

// A machine folder that cannot be opened or read.
class MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A machine folder that another machine, in this process or another, holds.
class MachineInUse : public MachineError {
 public:
  using MachineError::MachineError;
};

// Faults a test can switch on.
struct Faults {
  std::optional<DWORD> get_version_error;  // GetVersionExA fails with this error
  // Called before each step of save() with its name; throwing stops the save there.
  std::function<void(const char* step)> before_save_step;
};

struct ShutdownRecord {
  UINT flags = 0;
  DWORD reason = 0;
  bool shutdown_privilege_enabled = false;
  bool accepted = false;  // ExitWindowsEx returned TRUE
};

class Machine {
 public:
  // A new machine of this edition in `folder` (created when missing; must not hold a machine).
  // Without a folder, in a temporary folder removed with the machine.
  static std::shared_ptr<Machine> create(const OsDescription& os, std::filesystem::path folder = {});
  // Opens a saved machine folder and holds it. Throws MachineError with a clear reason,
  // MachineInUse when another machine holds the folder.
  static std::shared_ptr<Machine> open(const std::filesystem::path& folder);
  // The state of the machine in a folder without holding it: its holder is asked to save first, so
  // the state is current; without a holder it is the last saved one. Such a machine cannot be saved.
  static std::shared_ptr<Machine> read(const std::filesystem::path& folder);
  // Writes the machine's state into its folder's machine.json; throws MachineError for a machine
  // that read() gave, or one handed over, or when the file cannot be written.
  void save() const;

  // The registry's runs of keys are read from the folder when first used; when one cannot be read
  // (changed, missing, a link), `handler` is called with the reason before the MachineError is
  // thrown. A program's current machine ends the program there, saving nothing.
  void set_read_failure_handler(std::function<void(const MachineError&)> handler);

  // Hands the machine to a host program that this process starts (see programs.h): saves it and
  // lets go of its folder. It then takes no changes from other processes, keeps its debugger
  // output to itself and is never saved again.
  void hand_over();
  bool handed_over() const;
  // This program is process `id` of the machine, which the program that started it recorded: it
  // takes that process's id, user and elevation. The machine still saves the user (and elevation)
  // its programs run as, not this program's.
  void become_started_process(DWORD id);
  // The running program ends with this exit code; the record of its start, when another program of
  // the machine started it, keeps the code.
  void record_program_end(DWORD exit_code);
  // The running program runs elevated, as a tool that an administrator starts from an elevated
  // prompt; the machine still saves how its programs run.
  void run_program_elevated();

  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

  const std::filesystem::path& folder() const { return folder_; }
  bool temporary() const { return temporary_; }
  // Of a machine that read() gave: a program held the folder then, so it runs on the machine.
  bool held_by_program() const { return held_by_program_; }

  OsDescription& os() { return os_; }
  const OsDescription& os() const { return os_; }
  Locale& locale() { return locale_; }
  Registry& registry() { return registry_; }
  FileSystem& files() { return files_; }
  Accounts& accounts() { return accounts_; }
  Modules& modules() { return modules_; }
  Log& log() { return log_; }
  Clock& clock() { return clock_; }
  Faults& faults() { return faults_; }
  Handles& handles() { return *handles_; }
  ProfileFiles& profile_files() { return *profile_files_; }  // the profile calls' parsed INI files
  Programs& programs() { return programs_; }
  Processes& processes() { return processes_; }
  Services& services() { return services_; }
  Devices& devices() { return devices_; }
  // Top-level windows, our threads' message queues and device-notification registrations; they
  // belong to the running process and are not saved.
  Desktop& desktop() { return desktop_; }

  // The standard folders for the process user.
  StandardFolders folders() const;

  // The running program's path on the machine, e.g. "C:\Program Files\Vendor\tool.exe".
  const std::string& program_path() const { return modules_.program().path; }
  void set_program_path(std::string path);
  std::string current_directory;
  DWORD process_id() const { return process_id_; }
  // The running program is built for 64-bit Windows: on a 64-bit machine it runs natively, without
  // WOW64's file-system redirection and limits. Programs are 32-bit ones unless they say so.
  bool program_is_64bit = false;

  // Users: a new user gets a profile folder and a registry hive.
  const Account& add_user(std::string name, bool administrator);
  // Our processes run as this user from now on; throws std::invalid_argument for an unknown user.
  void set_process_user(std::string_view name);
  // User Account Control is on: Vista and later with EnableLUA 1.
  bool uac_enabled() const;

  // The process token (made on first use from the process user and the edition).
  TokenState& process_token();
  void reset_process_token() { token_.reset(); }

  // The user answering message boxes and file dialogs; a machine starts with a ScriptedUser.
  void set_user(std::shared_ptr<User> user);
  std::shared_ptr<User> user() const;
  ScriptedUser& script();  // throws std::logic_error when the user is not scripted
  void record_message_box(MessageBoxRecord record);
  std::vector<MessageBoxRecord> message_boxes() const;
  void record_file_dialog(FileDialogRecord record);
  std::vector<FileDialogRecord> file_dialogs() const;

  void record_shutdown(ShutdownRecord record);
  std::vector<ShutdownRecord> shutdown_requests() const;

 private:
  Machine(std::filesystem::path folder, bool temporary);
  void lay_out_new_machine();
  void remove_exports_missing_on_this_edition();
  // Takes the folder's hold; throws MachineInUse when another has it.
  void hold_folder();
  void start_taking_changes();
  void read_saved_state();  // machine.json
  void read_registry(JsonReader& in);
  std::string machine_json(PartWriter& parts) const;  // the text save() writes; runs of keys go to `parts`
  void write_registry(JsonWriter& out, PartWriter& parts) const;

  mutable std::recursive_mutex mutex_;
  std::filesystem::path folder_;
  bool temporary_ = false;
  bool held_by_program_ = false;
  OsDescription os_;
  Locale locale_;
  Registry registry_;
  FileSystem files_;
  Accounts accounts_;
  Modules modules_;
  Log log_;
  Clock clock_;
  Faults faults_;
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<ProfileFiles> profile_files_;
  std::shared_ptr<RegistryParts> registry_parts_;  // the registry's runs of keys in the folder
  Programs programs_;
  Processes processes_;
  Services services_;
  Devices devices_;
  Desktop desktop_;
  DWORD process_id_ = 1288;
  bool handed_over_ = false;
  struct ProgramsUser {
    std::string name;
    bool elevated = false;
  };
  std::optional<ProgramsUser> programs_user_;  // set while this program runs as another than they do
  void keep_programs_user();
  std::optional<TokenState> token_;
  std::shared_ptr<User> user_;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<FileDialogRecord> file_dialogs_;
  std::vector<ShutdownRecord> shutdowns_;
  std::unique_ptr<FolderLock> folder_lock_;      // held folders only
  std::unique_ptr<FolderLock> reading_lock_;     // read or handed over: keeps the registry files read from
  std::unique_ptr<ChangeServer> change_server_;  // held folders only
};

// The machine the API works on in this process.
void set_current_machine(std::shared_ptr<Machine> machine);
// The current machine; opens WINSIM_MACHINE (or makes the default machine) on first use. A machine
// folder that cannot be opened ends the program with a clear message and exit code 1.
Machine& current_machine();
// Saves the current machine when it lives in a folder (the one WINSIM_MACHINE names, say), so it is
// not saved again at exit; false, with the reason on stderr after the program's name, when it
// cannot be saved.
bool save_current_machine();
std::shared_ptr<Machine> current_machine_ptr();
// The machine is the current one; a current machine is set. Neither makes or opens one.
bool is_current_machine(const Machine& machine);
bool has_current_machine();

}  // namespace winsim
