// winsim show: what a machine is.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "machine_folder.h"

namespace winsim_tool {

namespace {
// Pads to at least four digits, so 0x409 becomes 0x0409. A larger value is not cut: eight digits,
// the prefix and the closing zero still fit in the buffer.
std::string hex4(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}
}  // namespace

int run_show(Arguments& args, const std::string& machine_option) {
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  const winsim::OsDescription& os = machine->os();
  const winsim::Accounts& accounts = machine->accounts();

  std::cout << "Machine:       " << machine->folder().string() << "\n"
            << "Windows:       " << os.product_name;
  // The blank belongs to the service pack, so a system without one leaves no blank at the end of
  // the line.
  if (!os.service_pack.empty()) std::cout << " " << os.service_pack;
  std::cout << "\n"
            << "Version:       " << os.major << "." << os.minor << "." << os.build << " ("
            << (os.is_nt() ? "NT" : "9x") << ", " << (os.x64 ? "x64" : "x86") << ")\n"
            << "Media Center:  " << (os.media_center ? "yes" : "no") << "\n"
            << "Locale:        user " << hex4(machine->locale().user_lcid) << ", system "
            << hex4(machine->locale().system_langid) << "\n"
            << "Program:       " << machine->program_path() << "\n"
            << "Users:\n";
  // Counts by index because process_user is a position in this list, not a name or a SID.
  for (size_t i = 0; i < accounts.users.size(); ++i) {
    const winsim::Account& account = accounts.users[i];
    std::cout << "  " << account.name << (account.administrator ? " (administrator)" : " (standard user)");
    // Says only that a password is set; the hash itself is not printed.
    if (!account.password_hash.empty()) std::cout << ", password set";
    // Elevation is a property of the running programs' account, so it is shown for that user
    // alone.
    if (i == accounts.process_user) std::cout << (accounts.elevated ? ", runs the programs elevated" : ", runs the programs");
    std::cout << "\n";
  }
  return 0;
}

}  // namespace winsim_tool
