// The machine's debugger output: every OutputDebugStringA line, kept in memory, appended to the
// machine folder's debug.log for a persistent machine, mirrored to stderr when WINSIM_DEBUG=1.
#pragma once

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void write(std::string_view text);
  // The lines this process wrote.
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;  // some line holds the text
  void clear();
  // Appends every line from now on to the debug.log of a machine folder (made when missing), which
  // is never read; throws std::runtime_error when it cannot be opened (a link, a special file).
  void append_to(const std::filesystem::path& folder);
  // Keeps the lines from now on in memory only.
  void stop_appending();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int file_ = -1;
};

// Copies the debug.log of a machine folder to `out` a block at a time (nothing when there is none)
// and returns the number of lines; throws std::runtime_error when it cannot be read.
size_t print_debug_log(const std::filesystem::path& folder, std::ostream& out);

}  // namespace winsim
