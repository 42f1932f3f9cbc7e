// The hold of a machine folder, a lock on byte 0 of its file machine.lock: the one process that has
// the machine open for changes keeps it while the machine lives; the holder's name is the file's text,
// for the message another process shows. It is an open-file-description lock: two opens in one
// process exclude each other as two processes do, and a process that ends, however it ends, lets go.
#pragma once

#include <filesystem>
#include <string>

namespace winsim {

class FolderLock {
 public:
  // Opens machine.lock of the folder (made when missing) without following a link. Throws MachineError.
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the hold without waiting and writes this process's name; false when another has it.
  bool try_hold();
  // Another open of the folder holds it.
  bool held() const;
  // "qInst_Tools (process 1234)": the process that holds the folder, as it wrote itself.
  std::string holder() const;

 private:
  int fd_ = -1;
  std::filesystem::path file_;
};

}  // namespace winsim
