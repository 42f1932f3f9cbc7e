// The hold of a machine folder, a lock on byte 0 of its file machine.lock: the one process that has
// the machine open for changes keeps it while the machine lives; the holder's name is the file's text,
// for the message another process shows. Byte 1 keeps the registry files that a saved state named
// while a reader of that state lives: readers share it, and a save removes files it no longer
// names only while it can have byte 1 to itself. It is an open-file-description lock: two opens in one
// process exclude each other as two processes do, and a process that ends, however it ends, lets go.
#pragma once

#include <filesystem>
#include <string>

namespace winsim {

class FolderLock {
 public:
  // What the lock is for: holding the folder, or only reading its state (hold_for_reading), which
  // needs no write access when machine.lock is there, so a read-only machine folder can be read.
  enum class Use { hold, read };
  // Opens machine.lock of the folder (made when missing) without following a link. Throws MachineError.
  FolderLock(const std::filesystem::path& folder, Use use);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the hold without waiting and writes this process's name; false when another has it.
  bool try_hold();
  // Another open of the folder holds it.
  bool held() const;
  // Keeps the files of the state about to be read until this lock goes; waits while files are removed.
  void hold_for_reading();
  // Takes byte 1 when no reader has it, for removing files; false when one has.
  bool try_hold_against_readers();
  void let_readers_in();
  // "qInst_Tools (process 1234)": the process that holds the folder, as it wrote itself.
  std::string holder() const;

 private:
  int fd_ = -1;
  std::filesystem::path file_;
};

}  // namespace winsim
