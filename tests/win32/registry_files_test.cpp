// A key with many keys below it is saved in runs of files of their own: an open reads a run when a
// key in it is first used, a save writes only the runs that changed, and every step of a save, a
// reader of the folder and a spoilt file leave a whole machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine_folder.h"
#include "test_support.h"
#include "winsim/builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBigKeys = 3000;
const std::string kBig = "HKLM\\SOFTWARE\\Big";

std::string key_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Key%04d", i);
  return name;
}

struct FileStamp {
  ino_t inode = 0;
  std::int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};

class RegistryFiles : public MachineFolderTest {
 protected:
  // A saved machine with kBigKeys keys below kBig, each with its number as a value.
  void make_big_machine() {
    auto machine = winsim::MachineBuilder("xp32").at(folder_).build();
    fill_big_key(machine->registry());
    machine->save();
  }
  static void fill_big_key(winsim::Registry& registry) {
    const auto big = registry.create(kBig);
    for (int i = 0; i < kBigKeys; ++i)
      winsim::set_key_value(*registry.create_subkey(big, key_name(i)), "N", REG_DWORD, winsim::reg_dword_bytes(DWORD(i)));
  }
  static std::vector<BYTE> number(winsim::Machine& machine, int i) {
    const winsim::RegValue* value = machine.registry().value(kBig + "\\" + key_name(i), "N");
    return value ? value->data : std::vector<BYTE>{};
  }

  // The registry files of a folder with the inode and time of each.
  static std::map<std::string, FileStamp> registry_files(const fs::path& folder) {
    std::map<std::string, FileStamp> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("registry-")) continue;
      struct stat status {};
      ::lstat(entry.path().c_str(), &status);
      files[name] = {status.st_ino, std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
    }
    return files;
  }
  // The file that holds the subkey `name` of kBig, from machine.json's ranges.
  std::string file_holding(const std::string& name) const {
    const nlohmann::json machine = nlohmann::json::parse(read_host(folder_ / "machine.json"));
    const std::string upper = winsim::upper_ascii(name);
    const nlohmann::json* key = &machine["registry"]["HKLM"];
    for (const char* part : {"SOFTWARE", "Big"})
      for (const nlohmann::json& subkey : (*key)["keys"])
        if (subkey["name"] == part) key = &subkey;
    for (const nlohmann::json& stored : (*key)["stored"])
      if (stored["first"] <= upper && upper <= stored["last"]) return stored["file"];
    return "";
  }

  // The registry files that machine.json names.
  std::set<std::string> named_files() const {
    std::set<std::string> files;
    std::vector<nlohmann::json> keys = {nlohmann::json::parse(read_host(folder_ / "machine.json"))["registry"]["HKLM"]};
    while (!keys.empty()) {
      const nlohmann::json key = std::move(keys.back());
      keys.pop_back();
      for (const nlohmann::json& stored : key.value("stored", nlohmann::json::array())) files.insert(stored["file"]);
      for (const nlohmann::json& subkey : key["keys"]) keys.push_back(subkey);
    }
    return files;
  }
  // Copies the folder's files as a process killed now leaves them, but the lock, to `copy`.
  void snapshot(const fs::path& copy) const {
    fs::create_directories(copy / "drive_c");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      if (entry.is_regular_file() && entry.path().filename() != "machine.lock")
        fs::copy_file(entry.path(), copy / entry.path().filename());
  }
};

TEST_F(RegistryFiles, ABigKeyIsSavedInRunsAndReadWhenFirstUsed) {
  make_big_machine();
  EXPECT_EQ(read_host(folder_ / "machine.json").find("Key0001"), std::string::npos);
  const std::map<std::string, FileStamp> files = registry_files(folder_);
  EXPECT_GT(files.size(), 2u);  // runs of many keys each
  EXPECT_LT(files.size(), size_t(kBigKeys / 100));

  auto machine = winsim::Machine::open(folder_);
  const std::shared_ptr<winsim::RegKey> big = machine->registry().open(kBig);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->subkeys.loaded().empty());
  const size_t stored = big->subkeys.stored().size();
  EXPECT_EQ(stored, files.size());
  EXPECT_EQ(number(*machine, 1234), winsim::reg_dword_bytes(1234));
  EXPECT_EQ(big->subkeys.stored().size(), stored - 1);  // the one run that holds it
  EXPECT_EQ(machine->registry().open(kBig + "\\Key9999"), nullptr);

  // A walk by index reads them all, in name order.
  winsim::set_current_machine(machine);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Big", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD subkeys = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, DWORD(kBigKeys));
  for (DWORD i = 0; i < DWORD(kBigKeys); i += 499) {
    char name[64];
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, key_name(int(i)));
  }
  RegCloseKey(key);
  EXPECT_TRUE(big->subkeys.stored().empty());
}

// Keys added or deleted in the range of a stored run read it first, so none is lost or doubled.
TEST_F(RegistryFiles, KeysAddedAndDeletedInAStoredRangeKeepTheRest) {
  make_big_machine();
  {
    auto machine = winsim::Machine::open(folder_);
    machine->registry().set_value(kBig + "\\Key0100", "N", REG_DWORD, winsim::reg_dword_bytes(7));
    machine->registry().set_value(kBig + "\\Key0100a", "N", REG_DWORD, winsim::reg_dword_bytes(8));
    EXPECT_TRUE(machine->registry().remove(kBig + "\\Key2000"));
    machine->save();
  }
  auto machine = winsim::Machine::open(folder_);
  const std::shared_ptr<winsim::RegKey> big = machine->registry().open(kBig);
  auto [filed, added] = big->subkeys.emplace("KEY0700", std::make_shared<winsim::RegKey>());
  EXPECT_FALSE(added);  // the stored key, read first, stays
  EXPECT_EQ(filed->second->name, "Key0700");
  EXPECT_EQ(number(*machine, 100), winsim::reg_dword_bytes(7));
  EXPECT_EQ(machine->registry().value(kBig + "\\KEY0100A", "N")->data, winsim::reg_dword_bytes(8));
  EXPECT_EQ(machine->registry().open(kBig + "\\Key2000"), nullptr);
  EXPECT_EQ(number(*machine, 101), winsim::reg_dword_bytes(101));
  EXPECT_EQ(number(*machine, 1999), winsim::reg_dword_bytes(1999));
  EXPECT_EQ(machine->registry().open(kBig)->subkeys.size(), size_t(kBigKeys));
}

TEST_F(RegistryFiles, ASaveWritesOnlyTheRunsThatChanged) {
  make_big_machine();
  const std::map<std::string, FileStamp> before = registry_files(folder_);
  const std::string changed = file_holding("Key1500");
  ASSERT_TRUE(before.contains(changed));
  {
    auto machine = winsim::Machine::open(folder_);
    EXPECT_EQ(number(*machine, 10), winsim::reg_dword_bytes(10));  // read, not changed
    machine->registry().set_value(kBig + "\\Key1500", "N", REG_DWORD, winsim::reg_dword_bytes(1));
    machine->registry().set_value("HKLM\\SOFTWARE\\Small", "S", REG_DWORD, winsim::reg_dword_bytes(1));
    machine->save();
  }
  const std::map<std::string, FileStamp> after = registry_files(folder_);
  ASSERT_EQ(after.size(), before.size());
  size_t kept = 0;
  for (const auto& [name, stamp] : before) {
    if (name == changed) {
      EXPECT_FALSE(after.contains(name)) << "the old run stays";
    } else if (after.contains(name)) {
      EXPECT_EQ(after.at(name), stamp) << name << " was written again";
      ++kept;
    }
  }
  EXPECT_EQ(kept, before.size() - 1);
  auto machine = winsim::Machine::open(folder_);
  EXPECT_EQ(number(*machine, 1500), winsim::reg_dword_bytes(1));
  EXPECT_EQ(number(*machine, 1501), winsim::reg_dword_bytes(1501));
}

// What the folder holds before each step of a save opens whole: the last state before the commit,
// the new one after it; a save stopped at any step keeps a whole state, and the next save removes
// what the stopped one left.
TEST_F(RegistryFiles, EveryStepOfASaveLeavesAWholeState) {
  make_big_machine();
  std::vector<std::string> steps;
  {
    auto machine = winsim::Machine::open(folder_);
    machine->registry().set_value(kBig + "\\Key1500", "N", REG_DWORD, winsim::reg_dword_bytes(1));
    machine->faults().before_save_step = [&](const char* step) {
      snapshot(folder_ / "moments" / std::to_string(steps.size()));
      steps.push_back(step);
    };
    machine->save();
  }
  ASSERT_EQ(steps, (std::vector<std::string>{"write part", "sync part", "rename part", "sync folder", "write", "sync",
                                             "rename", "sync folder", "remove"}));
  constexpr size_t kCommitted = 7;  // the steps after the state file's rename
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + " " + steps[i]);
    auto opened = winsim::Machine::open(folder_ / "moments" / std::to_string(i));
    EXPECT_EQ(number(*opened, 1500), winsim::reg_dword_bytes(i >= kCommitted ? 1 : 1500));
    EXPECT_EQ(opened->registry().open(kBig)->subkeys.size(), size_t(kBigKeys));
  }
  fs::remove_all(folder_ / "moments");

  auto machine = winsim::Machine::open(folder_);
  DWORD saved = 2;
  for (size_t failing = 0; failing < steps.size(); ++failing) {
    SCOPED_TRACE(std::to_string(failing) + " " + steps[failing]);
    const DWORD value = DWORD(100 + failing);
    machine->registry().set_value(kBig + "\\Key0002", "N", REG_DWORD, winsim::reg_dword_bytes(value));
    size_t step = 0;
    machine->faults().before_save_step = [&](const char*) {
      if (step++ == failing) throw winsim::MachineError("stopped");
    };
    EXPECT_THROW(machine->save(), winsim::MachineError);
    if (failing >= kCommitted) saved = value;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    snapshot(folder_ / "copy");
    auto copy = winsim::Machine::open(folder_ / "copy");
    EXPECT_EQ(number(*copy, 2), winsim::reg_dword_bytes(saved));
    EXPECT_EQ(number(*copy, 1500), winsim::reg_dword_bytes(1));
    copy.reset();
    fs::remove_all(folder_ / "copy");
  }
  machine->faults().before_save_step = nullptr;
  machine->save();
  std::set<std::string> files;
  for (const auto& [name, stamp] : registry_files(folder_)) files.insert(name);
  EXPECT_EQ(files, named_files());
}

// A reader of the folder keeps the runs of the state it read until it goes.
TEST_F(RegistryFiles, AReaderKeepsTheRunsOfTheStateItRead) {
  make_big_machine();
  const std::string run = file_holding("Key1500");
  auto holder = winsim::Machine::open(folder_);
  auto reader = winsim::Machine::read(folder_);
  holder->registry().set_value(kBig + "\\Key1500", "N", REG_DWORD, winsim::reg_dword_bytes(1));
  holder->save();
  EXPECT_NE(file_holding("Key1500"), run);
  EXPECT_TRUE(fs::exists(folder_ / run));
  EXPECT_EQ(number(*reader, 1500), winsim::reg_dword_bytes(1500));
  reader.reset();
  holder->save();
  EXPECT_FALSE(fs::exists(folder_ / run));
}

TEST_F(RegistryFiles, AFolderOfTheFormatBeforeRunsOpensAndIsConverted) {
  winsim::MachineBuilder("xp32").at(folder_).build();
  nlohmann::json machine = nlohmann::json::parse(read_host(folder_ / "machine.json"));
  machine["format"] = 2;
  nlohmann::json big = {{"name", "Big"}, {"values", nlohmann::json::array()}, {"keys", nlohmann::json::array()}};
  for (int i = 0; i < kBigKeys; ++i)
    big["keys"].push_back({{"name", key_name(i)},
                           {"values", {{{"name", "N"}, {"type", REG_DWORD}, {"dword", i}}}},
                           {"keys", nlohmann::json::array()}});
  for (nlohmann::json& key : machine["registry"]["HKLM"]["keys"])
    if (key["name"] == "SOFTWARE") key["keys"].push_back(big);
  std::ofstream(folder_ / "machine.json", std::ios::trunc) << machine.dump();
  {
    auto opened = winsim::Machine::open(folder_);
    EXPECT_EQ(number(*opened, 1234), winsim::reg_dword_bytes(1234));
    opened->save();
  }
  EXPECT_EQ(nlohmann::json::parse(read_host(folder_ / "machine.json"))["format"], 3);
  EXPECT_FALSE(named_files().empty());
  auto opened = winsim::Machine::open(folder_);
  EXPECT_EQ(number(*opened, 2999), winsim::reg_dword_bytes(2999));
  EXPECT_EQ(opened->registry().open(kBig)->subkeys.size(), size_t(kBigKeys));
}

struct SpoiltRun {
  const char* label;
  std::function<void(const fs::path& file)> spoil;
  const char* reason;  // part of the error text
};
WIN32_CASE_PRINTER(SpoiltRun)

class SpoiltRunFile : public RegistryFiles, public ::testing::WithParamInterface<SpoiltRun> {};

// A run that cannot be read is named with the reason when a key in it is first used; the folder
// stays as it was, and a program on the machine ends there with exit code 1, saving nothing.
TEST_P(SpoiltRunFile, IsAClearErrorWhenFirstUsed) {
  make_big_machine();
  const std::string run = file_holding("Key1500");
  ASSERT_NE(file_holding("Key0001"), run);
  GetParam().spoil(folder_ / run);
  const std::string state = read_host(folder_ / "machine.json");
  {
    auto machine = winsim::Machine::open(folder_);
    EXPECT_EQ(number(*machine, 1), winsim::reg_dword_bytes(1));  // another run
    try {
      machine->registry().open(kBig + "\\Key1500");
      ADD_FAILURE() << "read a spoilt run";
    } catch (const winsim::MachineError& error) {
      EXPECT_NE(std::string(error.what()).find(run), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
  }
  winsim::set_current_machine(nullptr);
  ::setenv("WINSIM_MACHINE", folder_.c_str(), 1);
  EXPECT_EXIT(
      {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Changed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Big\\Key1500", 0, KEY_READ, &key);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "cannot read the machine: .*" + run);
  ::unsetenv("WINSIM_MACHINE");
  EXPECT_EQ(read_host(folder_ / "machine.json"), state);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpoiltRunFile,
    ::testing::Values(
        SpoiltRun{"changed",
                  [](const fs::path& file) {
                    std::string text = read_host(file);
                    text.replace(text.find("1500"), 4, "1501");
                    std::ofstream(file, std::ios::trunc) << text;
                  },
                  "changed after the machine was saved"},
        SpoiltRun{"missing", [](const fs::path& file) { fs::remove(file); }, "No such file"},
        SpoiltRun{"link",
                  [](const fs::path& file) {
                    fs::rename(file, file.string() + ".real");
                    fs::create_symlink(file.string() + ".real", file);
                  },
                  "a symbolic link"},
        SpoiltRun{"fifo",
                  [](const fs::path& file) {
                    fs::remove(file);
                    ::mkfifo(file.c_str(), 0600);
                  },
                  "not a regular file"}),
    [](const auto& info) { return case_name(info.param.label); });

}  // namespace
