#include "winsim/log.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace winsim {

namespace {
bool mirror_to_stderr() {
  const char* value = std::getenv("WINSIM_DEBUG");
  return value && std::strcmp(value, "1") == 0;
}
}  // namespace

void Log::write(std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard guard(mutex_);
  lines_.push_back(line);
  if (!file_.empty()) {
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    out << line << '\n';
  }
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

void Log::set_file(std::filesystem::path file) {
  std::lock_guard guard(mutex_);
  file_ = std::move(file);
}

void Log::load(std::filesystem::path file) {
  std::lock_guard guard(mutex_);
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines_.push_back(line);
  file_ = std::move(file);
}

}  // namespace winsim
