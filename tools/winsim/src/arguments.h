// Command-line arguments of one winsim command: options are taken out by name, the rest are the
// positional arguments.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace winsim_tool {

// Bad arguments: the message is shown with a hint to --help, and the tool exits with code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}

  // Takes "NAME VALUE" or "NAME=VALUE"; nullopt when the option is absent.
  std::optional<std::string> take_value(std::string_view name);
  // Takes a flag; true when it was given.
  bool take_flag(std::string_view name);
  // Takes the first remaining argument when it does not look like an option.
  std::optional<std::string> take_word();
  // Every remaining argument as it stands, options too (the arguments of a program to run).
  std::vector<std::string> take_all();
  // The remaining arguments, which must be `count` positional ones.
  std::vector<std::string> rest(size_t count, std::string_view what);

 private:
  std::vector<std::string> args_;
};

}  // namespace winsim_tool
