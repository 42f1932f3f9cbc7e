// winsim files: the entries of a folder (or one file) on the machine's drive C:.
#include <cstdio>
#include <iostream>
#include <optional>

#include "commands.h"
#include "machine_folder.h"
#include "table.h"
#include "winsim/files.h"

namespace winsim_tool {

namespace {

// Attribute letters in a fixed order: d(irectory) r(ead-only) h(idden) s(ystem) a(rchive).
std::string attribute_letters(DWORD attributes) {
  struct Letter {
    DWORD flag;
    char letter;
  };
  const Letter letters[] = {{FILE_ATTRIBUTE_DIRECTORY, 'd'},
                            {FILE_ATTRIBUTE_READONLY, 'r'},
                            {FILE_ATTRIBUTE_HIDDEN, 'h'},
                            {FILE_ATTRIBUTE_SYSTEM, 's'},
                            {FILE_ATTRIBUTE_ARCHIVE, 'a'}};
  std::string text;
  for (const Letter& l : letters) text += (attributes & l.flag) ? l.letter : '-';
  return text;
}

void print_entry(const winsim::FileSystem::Entry& entry) {
  char size[24] = "";
  if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
    std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(entry.size));
  std::cout << attribute_letters(entry.attributes) << " " << std::string(12 - std::string(size).size(), ' ') << size
            << "  " << entry.name << "\n";
}

}  // namespace

int run_files(Arguments& args, const std::string& machine_option) {
  std::string path = args.rest(1, "the PATH on drive C:").front();
  std::optional<std::string> full = winsim::full_windows_path(path, "C:\\");
  if (!full) throw UsageError(path + " is not a path on drive C:");

  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  winsim::FileSystem& files = machine->files();
  if (!files.exists(*full)) {
    std::cerr << "winsim: " << *full << ": no such file or folder\n";
    return 1;
  }
  if (std::optional<std::vector<winsim::FileSystem::Entry>> entries = files.list(*full)) {
    std::cout << *full << "\n";
    for (const winsim::FileSystem::Entry& entry : *entries) print_entry(entry);
    print_count(std::cout, entries->size(), "file(s) and folder(s)");
    return 0;
  }
  // A file: list it from its folder.
  std::string name = winsim::file_name_of(*full);
  for (const winsim::FileSystem::Entry& entry : files.list(winsim::parent_path(*full)).value_or(std::vector<winsim::FileSystem::Entry>{}))
    if (winsim::equal_ignoring_case(entry.name, name)) {
      std::cout << winsim::parent_path(*full) << "\n";
      print_entry(entry);
    }
  return 0;
}

}  // namespace winsim_tool
