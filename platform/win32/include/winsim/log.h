// The machine's debugger output: every OutputDebugStringA line, kept in memory, appended to the
// machine folder's debug.log for a persistent machine, mirrored to stderr when WINSIM_DEBUG=1.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

class Log {
 public:
  void write(std::string_view text);
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;  // some line holds the text
  void clear();
  void set_file(std::filesystem::path file);  // empty: memory only
  // Takes the lines already in `file` and appends to it from now on.
  void load(std::filesystem::path file);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::filesystem::path file_;
};

}  // namespace winsim
