// The registry's runs of keys in files of a machine folder: a run is read when a key in it is first
// used, a save writes only the runs that are new, and once a save is committed the files that no
// saved state names go.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "atomic_files.h"
#include "registry_json.h"

namespace winsim {

class MachineError;

class RegistryParts : public SubkeyStore {
 public:
  explicit RegistryParts(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Reads a run from its file, checked against its name (a hash of its contents). Throws MachineError
  // naming the file and the reason, after telling the failure handler.
  std::vector<std::shared_ptr<RegKey>> load(const StoredSubkeys& part) const override;
  // Called with the reason before a run that cannot be read throws (a program ends there).
  void set_failure_handler(std::function<void(const MachineError&)> handler) { failure_handler_ = std::move(handler); }

  // The files the saved state names: those read with it, then those each save commits.
  const std::set<std::string>& named() const { return named_; }
  void set_named(std::set<std::string> files) { named_ = std::move(files); }

 private:
  std::filesystem::path folder_;
  std::function<void(const MachineError&)> failure_handler_;
  std::set<std::string> named_;
};

// The runs of one save.
class PartsSave : public PartWriter {
 public:
  explicit PartsSave(const RegistryParts& parts) : parts_(parts) {}
  std::string store(std::string text) override;
  void keep(const StoredSubkeys& part) override { named_.insert(part.file); }

  // Writes the runs that no file holds yet and flushes the folder, before the state that names them.
  void write(const std::filesystem::path& folder, const SaveStep& before_step) const;
  // Every file the new state names.
  const std::set<std::string>& named() const { return named_; }

 private:
  const RegistryParts& parts_;
  std::set<std::string> named_;
  std::map<std::string, std::string> new_;  // file name -> text
};

// After a commit: removes the registry files in `folder` that `named` does not hold (step "remove").
void remove_unnamed_parts(const std::filesystem::path& folder, const std::set<std::string>& named,
                          const SaveStep& before_step);

}  // namespace winsim
