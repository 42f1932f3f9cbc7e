// The winsim command line: the command table, the help texts and the dispatch to the commands.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "description.h"
#include "winsim/machine.h"

namespace winsim_tool {
namespace {

const Command kCommands[] = {
    {"new", "create a machine folder",
     "usage: winsim new DIR [--os PRESET] [--from DESCRIPTION] [--media-center] [--user NAME [--standard-user]]\n"
     "                  [--decline-elevation]\n"
     "\n"
     "Creates a machine in the folder DIR, from an OS preset (95 98 98se me nt4 2000 xp32 xp64 2003\n"
     "vista32 vista64 7 7x86) or from a machine description file (JSON); with both, the description on\n"
     "that Windows version. --media-center makes it a Media Center edition; --user names the user the\n"
     "programs run as (an administrator unless --standard-user); --decline-elevation makes the person\n"
     "cancel User Account Control's prompt when a program asks to run elevated.\n",
     run_new},
    {"show", "what the machine is",
     "usage: winsim show [--machine DIR]\n"
     "\n"
     "Shows the Windows edition, version, locale, program path and users of the machine.\n",
     run_show},
    {"reg", "query the machine's registry",
     "usage: winsim reg query KEY [/s] [/v NAME | /ve] [--machine DIR]\n"
     "\n"
     "Lists the values and subkeys of KEY like reg.exe; KEY starts with HKLM, HKCU, HKCR or HKU.\n"
     "/s lists every subkey with its values, /v one value, /ve the default value (\"(value not set)\"\n"
     "when the key has none). The operation and the switches are taken in any case.\n",
     run_reg},
    {"log", "the machine's debugger output",
     "usage: winsim log [--machine DIR]\n"
     "\n"
     "Prints the debugger output the programs wrote on the machine, oldest first.\n",
     run_log},
    {"files", "list a folder on drive C:",
     "usage: winsim files PATH [--machine DIR]\n"
     "\n"
     "Lists the entries of the folder PATH (or the one file PATH) on the machine's drive C:, with\n"
     "attributes (d r h s a) and sizes.\n",
     run_files},
    {"plug", "plug a USB device in",
     "usage: winsim plug usb VID PID [--serial TEXT] [--rev HEX] [--mi HEX] [--desc TEXT] [--interfaces N]\n"
     "                  [--second-stage PID [--stage-delay MS]] [--after MS] [--machine DIR]\n"
     "\n"
     "Plugs a USB device with the vendor and product ids VID and PID (hexadecimal) into the machine's\n"
     "root hub. Windows finds it and installs the driver the driver store has for it. --serial gives\n"
     "the instance part of its id, --rev its revision, --mi makes it a function of a composite device.\n"
     "--interfaces N makes it a composite device with the interfaces MI_00 to MI_(N-1), each a device\n"
     "of its own below it. --second-stage PID makes it a device that loads its firmware: once a driver\n"
     "is installed on it, it leaves the bus and comes back as product PID --stage-delay MS later\n"
     "(default 1500). --after MS plugs it in once the machine clock has run MS milliseconds more (the\n"
     "clock runs while a program uses the machine).\n",
     run_plug},
    {"unplug", "pull a device out",
     "usage: winsim unplug INSTANCE_ID [--machine DIR]\n"
     "\n"
     "Pulls out the device INSTANCE_ID (as hwids and find show it) and the devices below it.\n",
     run_unplug},
    {"remove", "remove a device as devcon does",
     "usage: winsim remove INSTANCE_ID [--machine DIR]\n"
     "\n"
     "Removes the device INSTANCE_ID through SetupDiCallClassInstaller(DIF_REMOVE): its class installer\n"
     "and co-installers run (the co-installer modules come from the machine's module table).\n",
     run_remove},
    {"hwids", "devices with their hardware ids",
     "usage: winsim hwids [PATTERN] [--all] [--machine DIR]\n"
     "\n"
     "Lists the present devices that match PATTERN with their description, hardware ids and compatible\n"
     "ids; --all lists the devices that are not present too. As with devcon, PATTERN is a hardware or\n"
     "compatible id, or with \"@\" in front an instance id; \"*\" stands for any characters and letters\n"
     "match in any case: '*VID_1E3B*', '@USB\\VID_1E3B*'. Without PATTERN every device is listed.\n",
     run_hwids},
    {"find", "find devices",
     "usage: winsim find [PATTERN] [--all] [--machine DIR]\n"
     "\n"
     "Lists the present devices that match PATTERN with their description; --all lists the devices\n"
     "that are not present too. PATTERN as for hwids: a hardware or compatible id, \"@\" and an\n"
     "instance id, \"*\" for any characters, any case.\n",
     run_find},
    {"drivers", "the driver store",
     "usage: winsim drivers [--machine DIR]\n"
     "\n"
     "Lists the driver packages of the driver store (the OEM INF files of the INF folder).\n",
     run_drivers},
    {"services", "the services and their states",
     "usage: winsim services [PATTERN] [--machine DIR]\n"
     "\n"
     "Lists the services (drivers too) whose name holds PATTERN (any case) with their state, start\n"
     "type (boot, system, auto, demand, disabled) and the services they depend on. A device's driver\n"
     "runs while the device is plugged in and started, and stops with its last device.\n",
     run_services},
    {"ps", "the running processes",
     "usage: winsim ps [--machine DIR]\n"
     "\n"
     "Lists the running processes of the machine with their ids, parent ids, users and images, the\n"
     "program that holds the machine among them.\n",
     run_ps},
    {"run", "run a program on the machine",
     "usage: winsim run PATH [ARGUMENTS...] [--machine DIR]\n"
     "\n"
     "Starts the program PATH on the machine through CreateProcessA as the machine's user, with the\n"
     "arguments after it, waits for its end on the machine's clock, prints its exit code and exits with\n"
     "it (with 1 for a code above 255). A bare\n"
     "program name is looked for the way Windows looks for it (program folder, current folder, system\n"
     "folder, Windows folder). The changes the program makes are saved with the machine.\n",
     run_run},
    {"runs", "the programs started on the machine",
     "usage: winsim runs [--machine DIR]\n"
     "\n"
     "Lists every program start on the machine, oldest first, with its process id, user (elevated or\n"
     "not, and the verb of a shell start), exit code (or running) and command line.\n",
     run_runs},
};

void print_overview(std::ostream& out) {
  out << "usage: winsim COMMAND [ARGUMENTS] [--machine DIR]\n"
         "\n"
         "Every command but new works on the machine in the folder --machine names, else in the folder\n"
         "the environment variable WINSIM_MACHINE names. While a program runs on the machine it holds the\n"
         "folder: plug and unplug are handed to that program, the commands that show the machine show it\n"
         "as that program has it, and run refuses to start.\n"
         "\n"
         "Commands:\n";
  for (const Command& command : kCommands)
    out << "  " << command.name << std::string(10 - std::string(command.name).size(), ' ') << command.summary << "\n";
  out << "\nwinsim COMMAND --help shows the arguments of a command.\n";
}

int usage_error(const std::string& message, const char* command) {
  std::cerr << "winsim: " << printable(message) << "\n";
  if (command)
    std::cerr << "Try 'winsim " << command << " --help'.\n";
  else
    std::cerr << "Try 'winsim --help'.\n";
  return 2;
}

}  // namespace

int run_command_line(std::vector<std::string> args) {
  Arguments arguments(std::move(args));
  const char* command_name = nullptr;
  try {
    std::string machine_option = arguments.take_value("--machine").value_or("");
    bool help = arguments.take_flag("--help") || arguments.take_flag("-h");
    std::optional<std::string> word = arguments.take_word();
    if (!word) {
      if (help) {
        print_overview(std::cout);
        return 0;
      }
      print_overview(std::cerr);
      return 2;
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
      if (*word == candidate.name) command = &candidate;
    if (!command) return usage_error("unknown command " + *word, nullptr);
    command_name = command->name;
    if (help) {
      std::cout << command->usage;
      return 0;
    }
    return command->run(arguments, machine_option);
  } catch (const UsageError& e) {
    return usage_error(e.what(), command_name);
  } catch (const DescriptionError& e) {
    std::cerr << "winsim: bad machine description: " << printable(e.what()) << "\n";
    return 1;
  } catch (const winsim::MachineError& e) {
    std::cerr << "winsim: " << printable(e.what()) << "\n";
    return 1;
  }
}

std::string printable(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace winsim_tool
