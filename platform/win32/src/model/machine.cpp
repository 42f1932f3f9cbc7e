#include "winsim/machine.h"

#include <errno.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "change_server.h"
#include "folder_lock.h"
#include "handles.h"
#include "profile_files.h"
#include "registry_parts.h"

namespace fs = std::filesystem;

namespace winsim {

namespace {

fs::path make_temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "winsim-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw MachineError("cannot make a temporary machine folder");
  return pattern;
}

}  // namespace

Machine::Machine(fs::path folder, bool temporary)
    : folder_(std::move(folder)),
      temporary_(temporary),
      files_(folder_ / "drive_c", &current_directory),
      handles_(std::make_unique<Handles>()),
      profile_files_(std::make_unique<ProfileFiles>(files_)),
      registry_parts_(std::make_shared<RegistryParts>(folder_)),
      user_(std::make_shared<ScriptedUser>()) {
  add_system_programs(programs_);
  add_device_programs(programs_);
}

Machine::~Machine() {
  change_server_.reset();  // its thread works on the machine
  if (temporary_) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

std::shared_ptr<Machine> Machine::create(const OsDescription& os, fs::path folder) {
  const bool temporary = folder.empty();
  if (temporary) {
    folder = make_temporary_folder();
  } else {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw MachineError("cannot make the machine folder '" + folder.string() + "': " + error.message());
  }
  std::shared_ptr<Machine> machine(new Machine(folder, temporary));
  if (!temporary) {
    machine->hold_folder();
    if (fs::exists(folder / "machine.json"))
      throw MachineError("'" + folder.string() + "' already holds a machine");
  }
  machine->os_ = os;
  machine->lay_out_new_machine();
  if (!temporary) {
    machine->log_.append_to(folder);
    machine->save();
    machine->start_taking_changes();
  }
  return machine;
}

void Machine::hold_folder() {
  auto lock = std::make_unique<FolderLock>(folder_, FolderLock::Use::hold);
  if (!lock->try_hold())
    throw MachineInUse("the machine in '" + folder_.string() + "' is in use by " + lock->holder());
  folder_lock_ = std::move(lock);
}

void Machine::start_taking_changes() { change_server_ = std::make_unique<ChangeServer>(*this); }

void Machine::hand_over() {
  auto guard = lock();
  save();
  handed_over_ = true;
  if (change_server_) change_server_->stop();
  // Its registry files stay for the keys this process has still to read.
  reading_lock_ = std::make_unique<FolderLock>(folder_, FolderLock::Use::read);
  reading_lock_->hold_for_reading();
  folder_lock_.reset();
  log_.stop_appending();
}

void Machine::set_read_failure_handler(std::function<void(const MachineError&)> handler) {
  registry_parts_->set_failure_handler(std::move(handler));
}

bool Machine::handed_over() const {
  auto guard = lock();
  return handed_over_;
}

void Machine::become_started_process(DWORD id) {
  auto guard = lock();
  const Process* process = processes_.find(id);
  const Account* account = nullptr;
  for (const Account& user : accounts_.users)
    if (process && user.sid == process->user_sid) account = &user;
  if (!account) throw MachineError("the machine has no process " + std::to_string(id) + " of one of its users");
  keep_programs_user();
  accounts_.elevated = process->elevated;
  set_process_user(account->name);
  process_id_ = id;
  std::erase_if(processes_.all(), [id](const Process& other) { return other.id == id; });
}

void Machine::record_program_end(DWORD exit_code) {
  auto guard = lock();
  for (ProgramRunRecord& run : programs_.runs())
    if (run.process_id == process_id_ && !run.exit_code) run.exit_code = exit_code;
}

void Machine::run_program_elevated() {
  auto guard = lock();
  keep_programs_user();
  accounts_.elevated = true;
  token_.reset();
}

void Machine::keep_programs_user() {
  if (!programs_user_) programs_user_ = ProgramsUser{accounts_.process_account().name, accounts_.elevated};
}

void Machine::lay_out_new_machine() {
  fs::create_directories(folder_ / "drive_c");
  const Account& account = add_user("User", true);
  set_process_user(account.name);

  const StandardFolders standard = folders();
  for (const std::string& folder : {standard.windows, standard.system, standard.system_wow64, standard.inf,
                                    standard.windows + "\\Temp", standard.program_files,
                                    standard.program_files_native, standard.common_appdata}) {
    if (!folder.empty()) files_.make_folders(folder);
  }
  if (os_.is_nt()) files_.make_folders(standard.system + "\\drivers");
  for (const std::string& folder : {standard.system, standard.system_wow64})
    for (const char* program : {"regsvr32.exe", "msiexec.exe"})
      if (!folder.empty()) files_.write(folder + "\\" + program, program_file_contents({program}));
  modules_.install_system_modules(standard.system, standard.system_wow64);
  remove_exports_missing_on_this_edition();
  set_program_path(standard.program_files + "\\Program\\Program.exe");

  const std::string current_version = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  registry_.set_value(current_version, "ProgramFilesDir", REG_SZ, reg_sz_bytes(standard.program_files_native));
  registry_.set_value(current_version, "CommonFilesDir", REG_SZ,
                      reg_sz_bytes(standard.program_files_native + "\\Common Files"));
  const std::string version = std::to_string(os_.major) + "." + std::to_string(os_.minor);
  if (os_.is_nt()) {
    const std::string nt_version = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    registry_.set_value(nt_version, "CurrentVersion", REG_SZ, reg_sz_bytes(version));
    registry_.set_value(nt_version, "CurrentBuildNumber", REG_SZ, reg_sz_bytes(std::to_string(os_.build)));
    registry_.set_value(nt_version, "ProductName", REG_SZ, reg_sz_bytes(os_.product_name));
    registry_.set_value(nt_version, "SystemRoot", REG_SZ, reg_sz_bytes(standard.windows));
    if (!os_.service_pack.empty())
      registry_.set_value(nt_version, "CSDVersion", REG_SZ, reg_sz_bytes(os_.service_pack));
  } else {
    registry_.set_value(current_version, "Version", REG_SZ, reg_sz_bytes(os_.product_name));
    registry_.set_value(current_version, "VersionNumber", REG_SZ,
                        reg_sz_bytes(version + "." + std::to_string(os_.build)));
  }
  if (os_.is_vista_or_later())
    registry_.set_value(current_version + "\\Policies\\System", "EnableLUA", REG_DWORD, reg_dword_bytes(1));
  for (const char* key : {"Control\\Class", "Enum", "Services"})
    registry_.create(std::string("HKLM\\SYSTEM\\ControlSet001\\") + key);
  for (const char* name : {"Current", "Default", "LastKnownGood"})
    registry_.set_value("HKLM\\SYSTEM\\Select", name, REG_DWORD, reg_dword_bytes(1));
  registry_.set_value("HKLM\\SYSTEM\\Select", "Failed", REG_DWORD, reg_dword_bytes(0));
  add_base_processes(*this);
  devices_.lay_out_standard_tree(*this);
}

// Entry points that older editions lack.
void Machine::remove_exports_missing_on_this_edition() {
  const bool before_xp = os_.is_9x() || os_.major < 5 || (os_.major == 5 && os_.minor == 0);
  const bool xp_32 = os_.is_nt() && os_.major == 5 && os_.minor == 1 && !os_.x64;
  struct Missing {
    const char* module;
    const char* name;
    bool missing;
  };
  const Missing table[] = {
      {"kernel32.dll", "GetNativeSystemInfo", before_xp},
      {"kernel32.dll", "GetSystemWow64DirectoryA", before_xp},
      {"kernel32.dll", "Wow64DisableWow64FsRedirection", before_xp || xp_32},
      {"kernel32.dll", "Wow64RevertWow64FsRedirection", before_xp || xp_32},
      {"shell32.dll", "SHGetFolderPathA", os_.is_9x() || os_.major < 5},
      {"setupapi.dll", "SetupUninstallOEMInfA", before_xp},
      {"advapi32.dll", "CreateProcessWithLogonW", os_.is_9x() || os_.major < 5},
  };
  for (const Missing& entry : table)
    if (entry.missing) modules_.remove_export(entry.module, entry.name);
}

const Account& Machine::add_user(std::string name, bool administrator) {
  if (!plain_name(name)) throw std::invalid_argument("refused user name '" + name + "': it names the user's folder");
  if (accounts_.find(name)) throw std::invalid_argument("the user '" + name + "' exists already");
  const Account& account = accounts_.add(std::move(name), administrator);
  const StandardFolders standard = standard_folders(os_, account.name);
  for (const std::string& folder : {standard.profile, standard.appdata, standard.local_appdata})
    files_.make_folders(folder);
  registry_.create("HKU\\" + account.sid + "\\Software");
  return account;
}

void Machine::set_process_user(std::string_view name) {
  for (size_t i = 0; i < accounts_.users.size(); ++i) {
    if (!equal_ignoring_case(accounts_.users[i].name, name)) continue;
    accounts_.process_user = i;
    registry_.set_current_user_sid(accounts_.users[i].sid);
    token_.reset();
    return;
  }
  throw std::invalid_argument("no user '" + std::string(name) + "' on this machine");
}

bool Machine::uac_enabled() const {
  if (!os_.is_vista_or_later()) return false;
  const RegValue* value =
      registry_.value("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "EnableLUA");
  return value && value->type == REG_DWORD && value->data == reg_dword_bytes(1);
}

StandardFolders Machine::folders() const { return standard_folders(os_, accounts_.process_account().name); }

void Machine::set_program_path(std::string path) {
  std::optional<std::string> full = full_windows_path(path, "C:\\");
  if (!full) throw std::invalid_argument("refused program path '" + path + "': not a path on drive C:");
  files_.make_folders(parent_path(*full));
  current_directory = parent_path(*full);
  modules_.set_program(std::move(*full));
}

TokenState& Machine::process_token() {
  if (!token_) token_ = accounts_.make_token(os_, uac_enabled());
  return *token_;
}

void Machine::set_user(std::shared_ptr<User> user) {
  auto guard = lock();
  user_ = std::move(user);
}

std::shared_ptr<User> Machine::user() const {
  auto guard = lock();
  return user_;
}

ScriptedUser& Machine::script() {
  auto scripted = std::dynamic_pointer_cast<ScriptedUser>(user());
  if (!scripted) throw std::logic_error("the machine's user is not scripted");
  return *scripted;
}

void Machine::record_message_box(MessageBoxRecord record) {
  auto guard = lock();
  boxes_.push_back(std::move(record));
}

std::vector<MessageBoxRecord> Machine::message_boxes() const {
  auto guard = lock();
  return boxes_;
}

void Machine::record_file_dialog(FileDialogRecord record) {
  auto guard = lock();
  file_dialogs_.push_back(std::move(record));
}

std::vector<FileDialogRecord> Machine::file_dialogs() const {
  auto guard = lock();
  return file_dialogs_;
}

void Machine::record_shutdown(ShutdownRecord record) {
  auto guard = lock();
  shutdowns_.push_back(record);
}

std::vector<ShutdownRecord> Machine::shutdown_requests() const {
  auto guard = lock();
  return shutdowns_;
}

// The current machine.

namespace {

std::mutex current_mutex;
std::shared_ptr<Machine> current;
bool current_saved = false;  // the program has saved the current machine itself

// The running program's name, for its messages.
const char* program_name() { return program_invocation_short_name; }

bool save_current_locked() {
  // A machine handed over to another program is that program's to save.
  if (!current || current->temporary() || current->handed_over()) return true;
  current_saved = true;
  try {
    current->save();
    return true;
  } catch (const std::exception& error) {
    std::cerr << program_name() << ": cannot save the machine, the changes of this run are lost: " << error.what()
              << '\n';
    return false;
  }
}

void save_current_at_exit() {
  std::lock_guard guard(current_mutex);
  if (!current_saved) save_current_locked();
}

// The machine another program handed over to this one: another process that came for the
// folder meanwhile lets go of it soon.
std::shared_ptr<Machine> open_handed_over(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      return Machine::open(folder);
    } catch (const MachineInUse&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void set_current_machine(std::shared_ptr<Machine> machine) {
  std::lock_guard guard(current_mutex);
  current = std::move(machine);
  current_saved = false;
}

bool save_current_machine() {
  std::lock_guard guard(current_mutex);
  return save_current_locked();
}

bool is_current_machine(const Machine& machine) {
  std::lock_guard guard(current_mutex);
  return current.get() == &machine;
}

bool has_current_machine() {
  std::lock_guard guard(current_mutex);
  return current != nullptr;
}

std::shared_ptr<Machine> current_machine_ptr() {
  std::lock_guard guard(current_mutex);
  if (current) return current;
  const char* folder = std::getenv("WINSIM_MACHINE");
  const char* started_process = std::getenv("WINSIM_PROCESS_ID");
  try {
    if (folder && *folder && started_process) {
      current = open_handed_over(folder);
      current->become_started_process(DWORD(std::strtoul(started_process, nullptr, 10)));
      std::atexit(save_current_at_exit);
    } else if (folder && *folder) {
      current = Machine::open(folder);
      std::atexit(save_current_at_exit);
    } else {
      current = Machine::create(os_preset("xp32"));
    }
  } catch (const std::exception& error) {
    std::cerr << program_name() << ": cannot open the machine: " << error.what() << '\n';
    std::exit(1);
  }
  if (folder && *folder) {
    // Nothing of this run is saved: the machine folder stays as it was.
    current->set_read_failure_handler([](const MachineError& error) {
      std::cerr << program_name() << ": cannot read the machine: " << error.what() << std::endl;
      std::_Exit(1);
    });
  }
  // Programs run in real time; WINSIM_CLOCK_SPEED speeds it up (10: a minute lasts six seconds).
  const char* speed = std::getenv("WINSIM_CLOCK_SPEED");
  current->clock().set_real(speed ? std::atof(speed) : 1.0);
  return current;
}

Machine& current_machine() { return *current_machine_ptr(); }

}  // namespace winsim
