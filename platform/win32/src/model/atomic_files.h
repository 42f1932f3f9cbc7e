// The state file of a machine folder, replaced as a whole: a reader, or the next process after a
// crash, finds either the old contents or the new ones, never a part.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace winsim {

// Writes the new contents beside the file `name` of `folder` (flushed to the disk) and renames them
// into place, which commits them. `before_step`, when set, is called before each step with its name
// ("write", "sync", "rename", "sync folder") and may throw to stop the save there. Throws
// MachineError; the old file stays then.
void replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view contents,
                  const std::function<void(const char* step)>& before_step);

// Removes what a save that was cut off left behind in the folder: never committed, so never the state.
void remove_unfinished_saves(const std::filesystem::path& folder);

}  // namespace winsim
