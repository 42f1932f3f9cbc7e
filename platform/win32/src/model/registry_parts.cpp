/*
 * Loads runs of registry keys from files in the machine folder, gathers the new runs of a save and
 * deletes files that no longer belong to one. A run's file name is the hash of its text, which
 * lets a load detect changed contents and a save skip runs that already have a file.
 */
#include "registry_parts.h"

#include <unistd.h>

#include "host_files.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace winsim {

std::vector<std::shared_ptr<RegKey>> RegistryParts::load(const StoredSubkeys& part) const {
  const fs::path file = folder_ / part.file;
  try {
    const std::string text = read_folder_file(folder_, part.file);
    if (part_file_name(text) != part.file)
      throw MachineError("'" + file.string() + "' is corrupt: it changed after the machine was saved");
    try {
      JsonReader in(text);
      // No store is needed, since a run cannot name further runs. The reader keeps views into
      // `text`, which is declared before it and so outlives it.
      RegistryReader reader(nullptr);
      std::vector<std::shared_ptr<RegKey>> keys = reader.read_run(in, part);
      in.finish();
      return keys;
    } catch (const std::invalid_argument& error) {
      throw MachineError("'" + file.string() + "' is corrupt: " + error.what());
    } catch (const nlohmann::json::exception& error) {
      throw MachineError("'" + file.string() + "' is corrupt: " + error.what());
    }
  } catch (const MachineError& error) {
    // Parse errors were turned into MachineError above, so the handler hears of them too. The
    // caller still gets the exception.
    if (failure_handler_) failure_handler_(error);
    throw;
  }
}

std::string PartsSave::store(std::string text) {
  std::string name = part_file_name(text);
  named_.insert(name);
  // A run the folder already names is not written again. Equal texts share one name, so a second
  // one adds nothing.
  if (!parts_.named().contains(name)) new_.try_emplace(name, std::move(text));
  return name;
}

void PartsSave::write(const fs::path& folder, const SaveStep& before_step) const {
  // Without new runs the folder is not touched, not even synced.
  if (new_.empty()) return;
  for (const auto& [name, text] : new_) put_file(folder, name, text, before_step, " part");
  sync_folder(folder, before_step);
}

void remove_unnamed_parts(const fs::path& folder, const std::set<std::string>& named, const SaveStep& before_step) {
  std::error_code error;
  std::vector<std::string> unnamed;
  // A folder that cannot be opened gives an empty loop, so nothing is removed. Names are gathered
  // first, so the folder does not change while it is listed and "remove" is announced only when
  // there is something to delete.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    // `named` must hold every run still in use, as any other file with such a name is deleted.
    // Files named otherwise are left alone.
    if (is_part_file_name(name) && !named.contains(name)) unnamed.push_back(std::move(name));
  }
  if (unnamed.empty()) return;
  if (before_step) before_step("remove");
  for (const std::string& name : unnamed) ::unlink((folder / name).c_str());  // a link goes, not what it names
}

}  // namespace winsim
