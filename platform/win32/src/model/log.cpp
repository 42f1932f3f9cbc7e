#include "winsim/log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "host_files.h"

namespace winsim {

namespace {

constexpr char kLogFile[] = "debug.log";

bool mirror_to_stderr() {
  const char* value = std::getenv("WINSIM_DEBUG");
  return value && std::strcmp(value, "1") == 0;
}

std::runtime_error log_error(const std::filesystem::path& folder, const char* what) {
  return std::runtime_error(std::string("cannot ") + what + " '" + (folder / kLogFile).string() +
                            "': " + open_error_text(errno));
}

}  // namespace

Log::~Log() {
  if (file_ >= 0) ::close(file_);
}

void Log::write(std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard guard(mutex_);
  lines_.push_back(line);
  if (file_ >= 0) write_whole(file_, line + '\n');
  if (mirror_to_stderr()) std::cerr << "[debug] " << line << '\n';
}

std::vector<std::string> Log::lines() const {
  std::lock_guard guard(mutex_);
  return lines_;
}

bool Log::contains(std::string_view text) const {
  std::lock_guard guard(mutex_);
  for (const std::string& line : lines_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void Log::clear() {
  std::lock_guard guard(mutex_);
  lines_.clear();
}

void Log::append_to(const std::filesystem::path& folder) {
  Descriptor file = open_in_folder(folder, kLogFile, O_WRONLY | O_APPEND | O_CREAT);
  if (!file) throw log_error(folder, "open");
  std::lock_guard guard(mutex_);
  if (file_ >= 0) ::close(file_);
  file_ = file.release();
}

void Log::stop_appending() {
  std::lock_guard guard(mutex_);
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

size_t print_debug_log(const std::filesystem::path& folder, std::ostream& out) {
  const Descriptor file = open_in_folder(folder, kLogFile, O_RDONLY);
  if (!file && errno == ENOENT) return 0;
  if (!file) throw log_error(folder, "read");
  char buffer[65536];
  size_t lines = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw log_error(folder, "read");
    if (got == 0) return lines;
    out.write(buffer, got);
    lines += size_t(std::count(buffer, buffer + got, '\n'));
  }
}

}  // namespace winsim
