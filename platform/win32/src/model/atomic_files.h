// Files of a machine folder replaced as a whole: a reader, or the next process after a crash, finds
// either the old contents or the new ones, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace winsim {

// Writes each file's new contents beside it in the same folder (flushed to the disk), and only when
// all are written renames them into place. Throws MachineError; the old files stay then.
void replace_files(const std::vector<std::pair<std::filesystem::path, std::string>>& files);

// Removes what a save that was cut off left behind in the folder.
void remove_unfinished_saves(const std::filesystem::path& folder);

}  // namespace winsim
