// The files of a machine folder, replaced as a whole: a reader, or the next process after a crash,
// finds either the old contents or the new ones, never a part.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace winsim {

// Called before each step of a save with its name; may throw to stop the save there.
using SaveStep = std::function<void(const char* step)>;

// Writes the new contents beside the file `name` of `folder`, flushes them to the disk and renames
// them into place. `before_step`, when set, is called before each step with its name: "write",
// "sync", "rename", each followed by `step_suffix`. Throws MachineError; the old file stays then.
void put_file(const std::filesystem::path& folder, std::string_view name, std::string_view contents,
              const SaveStep& before_step, std::string_view step_suffix = "");

// Flushes the folder's entries to the disk (step "sync folder"). Throws MachineError.
void sync_folder(const std::filesystem::path& folder, const SaveStep& before_step);

// put_file, then sync_folder: the renaming commits the new contents.
void replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view contents,
                  const SaveStep& before_step);

// Removes what a save that was cut off left behind in the folder: never committed, so never the state.
void remove_unfinished_saves(const std::filesystem::path& folder);

}  // namespace winsim
