// The locks of a machine folder, on two bytes of its file machine.lock:
//  - the hold (byte 0): the one process that has the machine open for changes keeps it while the
//    machine lives; the holder's name is the file's text, for the message another process shows;
//  - the save lock (byte 1): a save takes it exclusively, a reader of the saved state shares it, so a
//    reader never sees machine.json of one save with registry.json of another.
// They are open-file-description locks: two opens in one process exclude each other as two processes
// do, and a process that ends, however it ends, lets go of them.
#pragma once

#include <filesystem>
#include <string>

namespace winsim {

class FolderLock {
 public:
  // Opens machine.lock of the folder (made when missing). Throws MachineError.
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the hold without waiting and writes this process's name; false when another has it.
  bool try_hold();
  // "qInst_Tools (process 1234)": the process that holds the folder, as it wrote itself.
  std::string holder() const;

  // The save lock, waiting for it: exclusive to save, shared to read.
  void lock_saves(bool exclusive);
  void unlock_saves();

 private:
  int fd_ = -1;
  std::filesystem::path file_;
};

// Takes the save lock for its lifetime.
class SaveLockGuard {
 public:
  SaveLockGuard(FolderLock& lock, bool exclusive) : lock_(lock) { lock_.lock_saves(exclusive); }
  ~SaveLockGuard() { lock_.unlock_saves(); }
  SaveLockGuard(const SaveLockGuard&) = delete;
  SaveLockGuard& operator=(const SaveLockGuard&) = delete;

 private:
  FolderLock& lock_;
};

}  // namespace winsim
