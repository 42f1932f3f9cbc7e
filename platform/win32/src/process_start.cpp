#include <spawn.h>
#include <unistd.h>

#include <filesystem>

#include "process_objects.h"

namespace winsim::api {

namespace {

bool has_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find('\\', dot) == std::string::npos;
}

bool runnable_extension(const std::string& path) {
  const std::string upper = upper_ascii(path);
  for (const char* extension : {".EXE", ".COM", ".BAT", ".CMD"})
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, extension) == 0) return true;
  return false;
}

// The full path of a program name the way Windows looks for it: a name with a folder as it stands,
// a bare name in the program's folder, the current folder, the system folder and the Windows folder.
std::optional<std::string> find_program(Machine& machine, std::string name, const std::string& current_directory) {
  if (!has_extension(name)) name += ".exe";
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos || name.find(':') != std::string::npos) {
    Path path = resolve_path(machine, name.c_str());
    if (path.full.empty() || !machine.files().exists(path.full)) return std::nullopt;
    return path.full;
  }
  const StandardFolders folders = machine.folders();
  for (const std::string& folder :
       {parent_path(machine.program_path()), current_directory, folders.system, folders.windows}) {
    Path path = resolve_path(machine, (folder + "\\" + name).c_str());
    if (!path.full.empty() && machine.files().exists(path.full)) return path.full;
  }
  return std::nullopt;
}

// The program of a command line: a quoted first word, or else the shortest run of blank-separated
// words that names an existing program ("C:\Program Files\A\b.exe x" finds "C:\Program Files\A\b.exe").
std::optional<std::string> program_of_command_line(Machine& machine, const std::string& command_line,
                                                   const std::string& current_directory) {
  const size_t start = command_line.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  if (command_line[start] == '"') {
    const size_t end = command_line.find('"', start + 1);
    return find_program(machine, command_line.substr(start + 1, end - start - 1), current_directory);
  }
  size_t end = start;
  while (true) {
    end = command_line.find_first_of(" \t", end + 1);
    std::string candidate = command_line.substr(start, end - start);
    if (std::optional<std::string> found = find_program(machine, candidate, current_directory)) return found;
    if (end == std::string::npos) return std::nullopt;
  }
}

// The host program of a host marker; nullopt for a name that is no program built here.
std::optional<std::filesystem::path> host_program(const std::string& name) {
  for (const std::string& known : host_program_names())
    if (known == name) return project_binaries() / name;
  return std::nullopt;
}

// Starts the host program as process `id` of the machine, which it hands over first; the host
// process id, or 0 when it could not be started.
int start_host_process(Machine& machine, const std::filesystem::path& program, const std::vector<std::string>& args,
                       DWORD id) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text(*variable);
    if (!text.starts_with("WINSIM_MACHINE=") && !text.starts_with("WINSIM_PROCESS_ID="))
      environment.emplace_back(text);
  }
  environment.push_back("WINSIM_MACHINE=" + std::filesystem::absolute(machine.folder()).string());
  environment.push_back("WINSIM_PROCESS_ID=" + std::to_string(id));
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(environment);
  try {
    machine.hand_over();
  } catch (const MachineError& error) {
    machine.log().write(std::string("cannot hand the machine over: ") + error.what());
    return 0;
  }
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

}  // namespace

StartedProgram start_program(Machine& machine, const ProgramStart& start) {
  const std::string directory = start.current_directory.empty() ? machine.current_directory : start.current_directory;
  std::optional<std::string> image =
      start.application.empty() ? program_of_command_line(machine, start.command_line, directory)
                                : find_program(machine, start.application, directory);
  if (!image) return {ERROR_FILE_NOT_FOUND};

  // What the program does: its marker, else its file name, else a plain program.
  const std::string contents = machine.files().read(*image).value_or("");
  std::optional<ProgramFile> marker = parse_program_marker(contents);
  const ProgramBody* body = nullptr;
  ProgramResult plain;
  std::optional<std::filesystem::path> host;
  if (marker && !marker->host.empty()) {
    host = host_program(marker->host);
    if (!host || access(host->c_str(), X_OK) != 0) return {ERROR_BAD_EXE_FORMAT};
    if (machine.temporary()) return {ERROR_NOT_SUPPORTED};
  } else if (marker && !marker->name.empty()) {
    body = machine.programs().find(marker->name);
    if (!body) return {ERROR_BAD_EXE_FORMAT};
  } else if (marker) {
    plain = {marker->exit_code, marker->duration_ms};
  } else {
    body = machine.programs().find(file_name_of(*image));
    if (!body && !runnable_extension(*image)) return {ERROR_BAD_EXE_FORMAT};
  }

  const Account& account = start.account ? *start.account : machine.accounts().process_account();
  const StandardFolders folders = machine.folders();
  Process process;
  process.parent_id = machine.process_id();
  process.user_sid = account.sid;
  process.elevated = start.elevated;
  process.modules = {{*image}, {folders.system + "\\ntdll.dll"}, {folders.system + "\\kernel32.dll"}};
  const DWORD id = machine.processes().add(std::move(process));
  const std::uint64_t now = machine.clock().now_ms();

  ProgramRunRecord record{id,           *image, machine.programs().recorded_command_line(*image, start.command_line),
                          start.verb,   account.name, start.elevated, now, std::nullopt};
  machine.programs().runs().push_back(record);

  // Like the C runtime, the program takes the first word of its command line for its own name.
  std::vector<std::string> args = split_command_line(start.command_line);
  if (!args.empty()) args.erase(args.begin());
  if (host) {
    const int pid = start_host_process(machine, *host, args, id);
    Process* started = machine.processes().find(id);
    started->host_pid = pid;
    if (pid == 0) started->exit_code = ERROR_BAD_EXE_FORMAT;
    return {ERROR_SUCCESS, id, started->threads.front().id};
  }
  ProgramResult result = plain;
  if (body) {
    ProgramRun run{machine, *image, start.command_line, std::move(args), start.verb, directory, id};
    result = (*body)(run);
  }
  Process* started = machine.processes().find(id);
  started->planned_exit_code = result.exit_code;
  started->ends_at_ms = now + result.duration_ms;
  return {ERROR_SUCCESS, id, started->threads.front().id};
}

}  // namespace winsim::api
