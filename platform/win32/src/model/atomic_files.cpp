#include "atomic_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "host_files.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace winsim {

namespace {

constexpr char kUnfinishedPrefix[] = ".saving-";

MachineError write_error(const fs::path& file) {
  return MachineError("cannot write '" + file.string() + "': " + std::strerror(errno));
}

}  // namespace

void put_file(const fs::path& folder, std::string_view name, std::string_view contents, const SaveStep& before_step,
              std::string_view step_suffix) {
  auto step = [&](const char* what) {
    if (before_step) before_step((what + std::string(step_suffix)).c_str());
  };
  const fs::path file = folder / name;
  std::string aside = (folder / (kUnfinishedPrefix + std::string(name) + "-XXXXXX")).string();
  step("write");
  Descriptor out(mkostemp(aside.data(), O_CLOEXEC));
  if (!out) throw write_error(file);
  try {
    if (!write_whole(out.get(), contents)) throw write_error(file);
    step("sync");
    if (fsync(out.get()) != 0) throw write_error(file);
    step("rename");
    if (::rename(aside.c_str(), file.c_str()) != 0) throw write_error(file);
  } catch (...) {
    ::unlink(aside.c_str());
    throw;
  }
}

void sync_folder(const fs::path& folder, const SaveStep& before_step) {
  if (before_step) before_step("sync folder");
  const Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at || fsync(at.get()) != 0) throw write_error(folder);
}

void replace_file(const fs::path& folder, std::string_view name, std::string_view contents,
                  const SaveStep& before_step) {
  put_file(folder, name, contents, before_step);
  sync_folder(folder, before_step);
}

void remove_unfinished_saves(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with(kUnfinishedPrefix)) fs::remove(entry.path(), error);
}

}  // namespace winsim
