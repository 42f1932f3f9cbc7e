#include "arguments.h"

#include <utility>

#include "winsim/files.h"

namespace winsim_tool {

namespace {
bool looks_like_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Windows' switches ("/s", "/ve") are taken in any case, as reg.exe takes them.
bool same_name(std::string_view arg, std::string_view name) {
  return name.starts_with('/') ? winsim::equal_ignoring_case(arg, name) : arg == name;
}
}  // namespace

std::optional<std::string> Arguments::take_value(std::string_view name) {
  for (size_t i = 0; i < args_.size(); ++i) {
    const std::string& arg = args_[i];
    if (same_name(arg, name)) {
      if (i + 1 >= args_.size()) throw UsageError(std::string(name) + " needs a value");
      std::string value = args_[i + 1];
      args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
      return value;
    }
    if (arg.size() > name.size() && same_name(std::string_view(arg).substr(0, name.size()), name) &&
        arg[name.size()] == '=') {
      std::string value = arg.substr(name.size() + 1);
      args_.erase(args_.begin() + static_cast<long>(i));
      return value;
    }
  }
  return std::nullopt;
}

bool Arguments::take_flag(std::string_view name) {
  for (size_t i = 0; i < args_.size(); ++i) {
    if (same_name(args_[i], name)) {
      args_.erase(args_.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

std::optional<std::string> Arguments::take_word() {
  if (args_.empty() || looks_like_option(args_.front())) return std::nullopt;
  std::string word = args_.front();
  args_.erase(args_.begin());
  return word;
}

std::vector<std::string> Arguments::take_all() { return std::exchange(args_, {}); }

std::vector<std::string> Arguments::rest(size_t count, std::string_view what) {
  for (const std::string& arg : args_)
    if (looks_like_option(arg)) throw UsageError("unknown option " + arg);
  if (args_.size() < count) throw UsageError("missing " + std::string(what));
  if (args_.size() > count) throw UsageError("unexpected argument " + args_[count]);
  return args_;
}

}  // namespace winsim_tool
