// A machine saved as a folder opens again as the same machine; a corrupt folder gives a clear error.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "device_support.h"
#include "machine_folder.h"
#include "test_support.h"
#include "winsim/builder.h"
#include "winsim/machine_changes.h"

namespace fs = std::filesystem;

namespace {

// Checks that a machine saved to a host folder comes back whole, that the folder has one holder at
// a time, and that a failed save or spoiled data does no silent harm. State and registry live in
// machine.json, the drive in drive_c and debug output in debug.log. A typical test builds a
// machine in folder_, changes it, lets go of it and opens the folder afresh to compare. Letting go
// has to come before the next open, which would otherwise throw MachineInUse; tests of that
// refusal keep the holder alive on purpose.
class MachineFolder : public MachineFolderTest {
 protected:
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // test opens the machine.
  void write(const char* part, const std::string& text) { std::ofstream(folder_ / part, std::ios::trunc) << text; }
  // Puts `text` in place of the registry that machine.json holds, as it stands.
  void write_registry(const std::string& text) {
    // The text is spliced in as raw characters, because a JSON object could hold neither broken
    // JSON nor a chosen member order. With {"format":2} left after the erase, the closing brace is
    // dropped and [1, gives {"format":2,"registry":[1,}. At least one other member has to remain,
    // or the added comma would come first.
    nlohmann::json machine = nlohmann::json::parse(read_host(folder_ / "machine.json"));
    machine.erase("registry");
    std::string changed = machine.dump();
    changed.pop_back();
    write("machine.json", changed + ",\"registry\":" + text + "}");
  }
};

TEST_F(MachineFolder, SavedMachineOpensWithItsState) {
  {
    auto machine = winsim::MachineBuilder("vista64")
                       .at(folder_)
                       .media_center()
                       .locale(0x0407, 0x0407)
                       .user("Ann", false)
                       .program("C:\\Program Files (x86)\\Vendor\\tool.exe")
                       .reg_sz("HKLM\\SOFTWARE\\Vendor", "Caf\xE9", "t\xE9xt")
                       .reg_binary("HKLM\\SOFTWARE\\Vendor", "Blob", {0, 1, 2})
                       .reg_multi_sz("HKLM\\SOFTWARE\\Vendor", "List", {"a", "b"})
                       .deny_key("HKLM\\SOFTWARE\\Locked", KEY_SET_VALUE)
                       .file("C:\\Data\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN)
                       .remove_export("kernel32.dll", "GetNativeSystemInfo")
                       .make_current();
    // This key is made through the Win32 calls after the build, so the save has to pick up changes
    // made at run time as well as what the builder set.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD value = 5;
    RegSetValueExA(key, "Five", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    OutputDebugStringA("before save");
    machine->save();
    // The current machine is cleared before the block ends, so that nothing still holds the folder
    // when it is opened below.
    winsim::set_current_machine(nullptr);
  }
  ASSERT_TRUE(fs::exists(folder_ / "drive_c" / "Data" / "hidden.txt"));

  auto machine = winsim::Machine::open(folder_);
  winsim::set_current_machine(machine);
  EXPECT_EQ(machine->os().preset, "vista64");
  EXPECT_NE(GetSystemMetrics(SM_MEDIACENTER), 0);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  EXPECT_EQ(machine->accounts().process_account().name, "Ann");
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  EXPECT_STREQ(path, "C:\\Program Files (x86)\\Vendor\\tool.exe");
  // The lookup differs in case from the name that was set, while the data has to match byte for
  // byte, including the Latin-1 \xE9.
  EXPECT_EQ(machine->registry().value("HKLM\\SOFTWARE\\Vendor", "CAF\xE9")->data, winsim::reg_sz_bytes("t\xE9xt"));
  EXPECT_EQ(machine->registry().value("HKLM\\SOFTWARE\\Vendor", "Blob")->data, (std::vector<BYTE>{0, 1, 2}));
  EXPECT_EQ(machine->registry().value("HKLM\\SOFTWARE\\Vendor", "List")->type, DWORD(REG_MULTI_SZ));
  EXPECT_EQ(machine->registry().value("HKCU\\Software\\Mine", "Five")->data, winsim::reg_dword_bytes(5));
  HKEY key = nullptr;
  // KEY_WRITE includes KEY_SET_VALUE, the right that deny_key refused, so the whole open fails.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, KEY_WRITE, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\HIDDEN.TXT"), DWORD(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"), nullptr);
  // Shows that the saved removal took out one export and not its neighbours.
  EXPECT_NE(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Wow64DisableWow64FsRedirection"), nullptr);
  EXPECT_EQ(machine->log().lines(), std::vector<std::string>{});  // the log file is appended, not read
  OutputDebugStringA("after open");
  std::ifstream log(folder_ / "debug.log");
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  EXPECT_EQ(first, "before save");
  EXPECT_EQ(second, "after open");
}

// Everything a save writes comes back: devices with all their parts (a composite device, one that
// loads firmware, a disabled one, a waiting plug) and texts that JSON must escape.
TEST_F(MachineFolder, DevicesAndOddTextsSurviveASave) {
  // Mixes characters that JSON must escape (quote, backslash, tab, newline, control codes) with
  // bytes above 0x7F, which are not valid UTF-8 as they stand.
  const std::string odd = "q\"uote\\ back/slash\ttab\nline\x01\x1F \xE9\xFF";
  winsim::UsbDevice composite = device_test::tuner("BOX");
  composite.functions = 2;
  composite.description = "Box \"two\" in one";
  winsim::UsbDevice loader = device_test::tuner("FW");
  loader.product = 0x1111;
  // The values are the product and the delay in milliseconds, both compared after the reopen.
  loader.second_stage = winsim::UsbSecondStage{0x2222, 700};
  loader.interface = 3;
  winsim::UsbDevice later = device_test::tuner("LATER");
  std::vector<winsim::DevNode> saved;
  {
    auto machine = winsim::MachineBuilder("xp32")
                       .at(folder_)
                       .reg_sz("HKLM\\SOFTWARE\\" + odd.substr(0, odd.find('\\')) + " \xE9", odd, odd)
                       .reg_multi_sz("HKLM\\SOFTWARE\\Multi", "", {"a", odd})
                       .usb_device(composite)
                       .usb_device(loader)
                       .usb_device(device_test::tuner("OFF"))
                       .usb_device(later, 5000)
                       .build();
    // Disabled after the build, so the flag is a change made at run time that the save has to
    // carry.
    ASSERT_EQ(machine->devices().disable(*machine, machine->devices().find("USB\\VID_1234&PID_5678\\OFF")->handle),
              DWORD(CR_SUCCESS));
    machine->save();
    // Copied while the machine is alive; the comparison below runs after it has gone.
    saved = machine->devices().nodes();
  }
  auto machine = winsim::Machine::open(folder_);
  // A backslash separates keys, so the key name uses odd up to its first backslash, q"uote,
  // followed by a space and \xE9.
  const std::string key = "HKLM\\SOFTWARE\\q\"uote \xE9";
  ASSERT_NE(machine->registry().value(key, odd), nullptr);
  EXPECT_EQ(machine->registry().value(key, odd)->data, winsim::reg_sz_bytes(odd));
  EXPECT_EQ(machine->registry().open(key)->name, "q\"uote \xE9");
  EXPECT_EQ(winsim::reg_multi_sz_strings(machine->registry().value("HKLM\\SOFTWARE\\Multi", "")->data),
            (std::vector<std::string>{"a", odd}));

  const std::vector<winsim::DevNode>& opened = machine->devices().nodes();
  // The loop indexes both lists together, so unequal sizes have to stop the test here. Comparing
  // by index also requires the order of the nodes to survive.
  ASSERT_EQ(opened.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    const winsim::DevNode& a = saved[i];
    const winsim::DevNode& b = opened[i];
    SCOPED_TRACE(a.device.instance_id);
    EXPECT_EQ(b.handle, a.handle);
    EXPECT_EQ(b.parent, a.parent);
    EXPECT_EQ(b.device.instance_id, a.device.instance_id);
    EXPECT_EQ(b.device.hardware_ids, a.device.hardware_ids);
    EXPECT_EQ(b.device.compatible_ids, a.device.compatible_ids);
    EXPECT_EQ(b.device.description, a.device.description);
    EXPECT_EQ(b.device.interfaces, a.device.interfaces);
    EXPECT_EQ(b.device.removable, a.device.removable);
    EXPECT_EQ(b.attached, a.attached);
    EXPECT_EQ(b.present, a.present);
    EXPECT_EQ(b.disabled, a.disabled);
    ASSERT_EQ(b.usb.has_value(), a.usb.has_value());
    // Nodes without a USB part, such as those that are no plugged device, end here. The assertion
    // above makes sure that b.usb is set whenever a.usb is.
    if (!a.usb) continue;
    EXPECT_EQ(b.usb->product, a.usb->product);
    EXPECT_EQ(b.usb->serial, a.usb->serial);
    EXPECT_EQ(b.usb->description, a.usb->description);
    EXPECT_EQ(b.usb->interfaces, a.usb->interfaces);
    EXPECT_EQ(b.usb->functions, a.usb->functions);
    EXPECT_EQ(b.usb->interface, a.usb->interface);
    ASSERT_EQ(b.usb->second_stage.has_value(), a.usb->second_stage.has_value());
    if (a.usb->second_stage) {
      EXPECT_EQ(b.usb->second_stage->product, a.usb->second_stage->product);
      EXPECT_EQ(b.usb->second_stage->delay_ms, a.usb->second_stage->delay_ms);
    }
  }
  EXPECT_TRUE(machine->devices().find("USB\\VID_1234&PID_5678\\OFF")->disabled);
  // The plug given a delay of 5000 has not happened yet and has to come back as a waiting plug
  // with its device.
  ASSERT_EQ(machine->devices().scheduled().size(), 1u);
  ASSERT_TRUE(machine->devices().scheduled()[0].plug);
  EXPECT_EQ(machine->devices().scheduled()[0].plug->serial, "LATER");
}

// A registry file lists a key's parts in any order (the subkeys before the name, as older saves
// did), and keys of the same name are one key.
TEST_F(MachineFolder, RegistryMembersInAnyOrderOpen) {
  winsim::Machine::create(winsim::os_preset("xp32"), folder_);
  // Type 4 is read from "dword", type 1 from "text" and type 3 from "hex", so "0aff" becomes the
  // bytes 0x0A and 0xFF. Outer and OUTER differ only in case and merge, so T and H are both found
  // under the one key.
  write_registry(R"({"HKU": {"keys": [], "name": "HKEY_USERS", "values": []},
    "HKLM": {"keys": [
      {"keys": [{"values": [{"type": 4, "dword": 7, "name": "Seven"}], "keys": [], "name": "Inner"}],
       "values": [{"text": "caf\u00e9", "type": 1, "name": "T"}], "name": "Outer",
       "security": {"control": 0, "dacl": null, "group": "S-1-5-18", "owner": "S-1-5-18"}},
      {"name": "OUTER", "values": [{"name": "H", "type": 3, "hex": "0aff"}], "keys": []}],
     "name": "HKEY_LOCAL_MACHINE", "values": []}})");
  auto machine = winsim::Machine::open(folder_);
  EXPECT_EQ(machine->registry().value("HKLM\\Outer\\Inner", "Seven")->data, winsim::reg_dword_bytes(7));
  EXPECT_EQ(machine->registry().value("HKLM\\Outer", "T")->data, winsim::reg_sz_bytes("caf\xE9"));
  EXPECT_EQ(machine->registry().value("HKLM\\Outer", "H")->data, (std::vector<BYTE>{0x0A, 0xFF}));
  // The second entry of the same key has no "security" member and must not wipe out what the first
  // one set.
  ASSERT_TRUE(machine->registry().open("HKLM\\Outer")->security);
  EXPECT_EQ(machine->registry().open("HKLM\\Outer")->security->owner, "S-1-5-18");
}

TEST_F(MachineFolder, NewMachineRefusesAFolderThatHoldsOne) {
  winsim::Machine::create(winsim::os_preset("xp32"), folder_);
  // The machine from the line above was not kept, so the refusal comes from what the folder
  // contains and not from a live holder.
  EXPECT_THROW(winsim::Machine::create(winsim::os_preset("xp32"), folder_), winsim::MachineError);
  EXPECT_THROW(winsim::MachineBuilder("xp99"), std::invalid_argument);
}

TEST_F(MachineFolder, AHeldFolderRefusesOtherHoldersAndIsReadThroughItsHolder) {
  auto holder = winsim::MachineBuilder("xp32").at(folder_).build();
  // Set without a save, so a reader that sees it got the state from the holder and not from
  // machine.json.
  holder->registry().set_value("HKLM\\SOFTWARE\\Live", "Unsaved", REG_DWORD, winsim::reg_dword_bytes(7));

  // The message names the holding program and its process, so this text depends on the test
  // program being called win32_tests.
  const std::string in_use = "is in use by win32_tests (process " + std::to_string(::getpid()) + ")";
  const std::function<void()> holders[] = {
      [&] { winsim::Machine::open(folder_); },
      [&] { winsim::Machine::create(winsim::os_preset("xp32"), folder_); },
  };
  for (const auto& hold : holders) {
    // The exception is caught by hand because EXPECT_THROW would check its type but not its text.
    try {
      hold();
      ADD_FAILURE() << "a second holder got the folder";
    } catch (const winsim::MachineInUse& error) {
      EXPECT_NE(std::string(error.what()).find(in_use), std::string::npos) << error.what();
    }
  }

  auto reader = winsim::Machine::read(folder_);
  EXPECT_EQ(reader->registry().value("HKLM\\SOFTWARE\\Live", "Unsaved")->data, winsim::reg_dword_bytes(7));
  // A machine opened by read is a view of a folder that another machine holds, so it may not write
  // it.
  EXPECT_THROW(reader->save(), winsim::MachineError);

  // No save() was called, yet the value is there when the folder is opened next: the holder writes
  // its state as it lets go, and frees the folder.
  holder.reset();
  auto next = winsim::Machine::open(folder_);
  EXPECT_NE(next->registry().value("HKLM\\SOFTWARE\\Live", "Unsaved"), nullptr);
}

TEST_F(MachineFolder, ChangesGoThroughTheHolderOrHoldTheFolderThemselves) {
  using Kind = winsim::MachineChange::Kind;
  auto holder = device_test::with_package().at(folder_).build();
  // The driver package is added before the plug, so that the plug finds a driver and the message
  // can name tunerdrv.
  ASSERT_EQ(winsim::copy_oem_inf(*holder, device_test::kInf, 0).error, DWORD(ERROR_SUCCESS));

  // The folder is held, so the change is carried out on the holder's own machine. The checks below
  // look at holder without reopening anything.
  const winsim::ChangeResult plugged =
      winsim::change_machine(folder_, {.kind = Kind::plug, .device = device_test::tuner()});
  EXPECT_TRUE(plugged.done);
  EXPECT_EQ(plugged.message, std::string(device_test::kTunerInstance) + ": plugged in, driver tunerdrv");
  const winsim::DevNode* node = holder->devices().find(device_test::kTunerInstance);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->present);
  EXPECT_TRUE(holder->files().exists("C:\\WINDOWS\\system32\\drivers\\tunerdrv.sys"));

  // An unplug that finds no device is reported through done and message, not by an exception.
  const winsim::ChangeResult missing =
      winsim::change_machine(folder_, {.kind = Kind::unplug, .instance_id = "USB\\VID_9999&PID_9999\\X"});
  EXPECT_FALSE(missing.done);
  EXPECT_EQ(missing.message, "USB\\VID_9999&PID_9999\\X: no such device plugged in");

  holder.reset();
  // With no holder left, the same call holds the folder itself, makes the change, saves it and
  // lets go, so the open on the next line succeeds.
  EXPECT_TRUE(winsim::change_machine(folder_, {.kind = Kind::unplug, .instance_id = device_test::kTunerInstance}).done);
  auto reopened = winsim::Machine::open(folder_);
  ASSERT_NE(reopened->devices().find(device_test::kTunerInstance), nullptr);
  // Unplugging keeps the device's node and clears present, so find still returns it.
  EXPECT_FALSE(reopened->devices().find(device_test::kTunerInstance)->present);
}

TEST_F(MachineFolder, AForkedChildLeavesItsParentsHoldAlone) {
  auto holder = winsim::MachineBuilder("xp32").at(folder_).build();
  // EXPECT_EXIT runs this in a child process, whose copy of holder is destroyed there. That must
  // not release the hold or stop the service that belong to the parent, which the two checks after
  // it try out.
  const auto end_the_copy = [&] {
    holder.reset();
    std::exit(0);
  };
  EXPECT_EXIT(end_the_copy(), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(winsim::change_machine(folder_, {.kind = winsim::MachineChange::Kind::save}).done);
  EXPECT_THROW(winsim::Machine::open(folder_), winsim::MachineInUse);
}

// A save cut off half-way (the file size limit kills the process while it writes the new state)
// leaves the machine as it was last saved.
TEST_F(MachineFolder, ACutOffSaveLeavesTheLastSavedMachineWhole) {
  winsim::MachineBuilder("xp32").at(folder_).build();
  // A copy of the saved machine is used to measure how large machine.json gets with the device
  // plugged in, leaving the real folder untouched.
  const fs::path trial = folder_.string() + "-trial";
  fs::copy(folder_, trial, fs::copy_options::recursive);
  {
    auto machine = winsim::Machine::open(trial);
    machine->devices().plug_usb(*machine, device_test::tuner());
    machine->save();
  }
  // Half of the new file's size makes sure that the write passes the limit: a file of 40,000 bytes
  // would give a limit of 20,000.
  const rlim_t limit = fs::file_size(trial / "machine.json") / 2;
  fs::remove_all(trial);

  const auto plug_and_save_within_the_limit = [&] {
    // Set inside the child process, so the limit does not reach the parent or later tests.
    const rlimit file_size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &file_size);
    auto machine = winsim::Machine::open(folder_);
    machine->devices().plug_usb(*machine, device_test::tuner());
    machine->save();
    // Reached only if the save stayed within the limit; the normal exit then fails the expectation
    // of SIGXFSZ.
    std::exit(0);
  };
  EXPECT_EXIT(plug_and_save_within_the_limit(),
      ::testing::KilledBySignal(SIGXFSZ), "");

  auto machine = winsim::Machine::open(folder_);
  // The device and its Enum key are checked together, because a half-written state could hold one
  // without the other.
  EXPECT_EQ(machine->devices().find(device_test::kTunerInstance), nullptr);
  EXPECT_EQ(machine->registry().open(winsim::Devices::enum_key(device_test::kTunerInstance)), nullptr);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A save stopped before any of its steps leaves a whole state: what the folder holds at that moment
// (as a process killed there leaves it) opens as the last saved machine before the commit and as
// the new one after it, with the plugged device and its Enum key together; a save that fails at a
// step keeps the last state and leaves nothing behind.
TEST_F(MachineFolder, EveryStepOfASaveLeavesAWholeState) {
  winsim::MachineBuilder("xp32").at(folder_).build();
  const fs::path moments = folder_ / "moments";  // removed with the folder
  std::vector<std::string> steps;
  auto machine = winsim::Machine::open(folder_);
  machine->devices().plug_usb(*machine, device_test::tuner());
  // What the machine folder holds before each step, but the drive.
  machine->faults().before_save_step = [&](const char* step) {
    // The index is taken before the step is added, so moment i is the folder just before steps[i]
    // runs.
    const fs::path copy = moments / std::to_string(steps.size());
    steps.push_back(step);
    // Opening a folder without drive_c is an error, so each copy gets an empty one.
    fs::create_directories(copy / "drive_c");
    // The iterator does not descend, and directories are skipped, so neither drive_c nor moments
    // is copied. The lock file belongs to the live holder and is not part of the saved state.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      if (entry.is_regular_file() && entry.path().filename() != "machine.lock")
        fs::copy_file(entry.path(), copy / entry.path().filename());
  };
  machine->save();
  // The exact names and order matter further down, where "sync folder" stands for the time after
  // the commit.
  ASSERT_EQ(steps, (std::vector<std::string>{"write", "sync", "rename", "sync folder"}));

  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i]);
    const fs::path copy = moments / std::to_string(i);
    // The hook runs before its step, so the rename that commits the save is done only once "sync
    // folder" is announced. The copies for "write", "sync" and "rename" must still open as the old
    // machine.
    const bool committed = steps[i] == "sync folder";
    auto opened = winsim::Machine::open(copy);
    EXPECT_EQ(opened->devices().find(device_test::kTunerInstance) != nullptr, committed);
    EXPECT_EQ(opened->registry().open(winsim::Devices::enum_key(device_test::kTunerInstance)) != nullptr, committed);
    // The copies took in every regular file but the lock, so a temporary file of the unfinished
    // save must be gone once the machine has been opened.
    for (const fs::directory_entry& entry : fs::directory_iterator(copy))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }

  // A second set of changes gives the failing saves something new to write; the name "Next" then
  // tells the new machine.json from the old.
  machine->devices().unplug(*machine, device_test::kTunerInstance);
  machine->registry().set_value("HKLM\\SOFTWARE\\Next", "N", REG_DWORD, winsim::reg_dword_bytes(1));
  // The failures run in the order of the steps, with the one after the commit last. Run earlier,
  // it would put "Next" into the file and spoil the checks of the other steps.
  for (const std::string& failing : steps) {
    SCOPED_TRACE(failing);
    machine->faults().before_save_step = [&](const char* step) {
      if (step == failing) throw winsim::MachineError("stopped at " + failing);
    };
    EXPECT_THROW(machine->save(), winsim::MachineError);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    // A save that fails at "sync folder" still throws, but the rename is already done, so the new
    // state is in place. The three earlier failures leave the old file.
    EXPECT_EQ(read_host(folder_ / "machine.json").find("\"Next\"") != std::string::npos, failing == "sync folder");
  }
}

struct CorruptCase {
  const char* label;
  const char* part;      // the file to spoil, "registry" for the registry in machine.json, or "" to remove drive_c
  const char* content;   // null: remove the file
  const char* message;   // part of the error text
};
WIN32_CASE_PRINTER(CorruptCase)

class CorruptFolder : public MachineFolder, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFolder, GivesAClearError) {
  const CorruptCase& c = GetParam();
  // Starts from a good machine, so the part spoiled below is the cause of the error.
  winsim::Machine::create(winsim::os_preset("xp32"), folder_);
  // Has to be tested before content: the case that removes drive_c also has a null content and
  // would otherwise be taken for a file to delete.
  if (!*c.part) {
    fs::remove_all(folder_ / "drive_c");
  } else if (!c.content) {
    fs::remove(folder_ / c.part);
  } else if (std::string(c.part) == "registry") {
    write_registry(c.content);
  } else {
    write(c.part, c.content);
  }
  // An exception of any type other than MachineError is not caught here and fails the test, so a
  // raw JSON or file system error does not count as a clear one.
  try {
    winsim::Machine::open(folder_);
    FAIL() << "opened a corrupt machine";
  } catch (const winsim::MachineError& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CorruptFolder,
    ::testing::Values(CorruptCase{"missing_machine_json", "machine.json", nullptr, "machine.json is missing"},
                      CorruptCase{"missing_registry", "machine.json", "{\"format\": 2}", "\"registry\" is missing"},
                      CorruptCase{"missing_drive", "", nullptr, "drive_c is missing"},
                      CorruptCase{"not_json", "machine.json", "{ not json", "machine.json' is corrupt"},
                      CorruptCase{"wrong_types", "machine.json", "{\"format\": 2, \"os\": 5}",
                                  "machine.json' is corrupt"},
                      CorruptCase{"future_format", "machine.json", "{\"format\": 7}", "format 7"},
                      CorruptCase{"registry_not_json", "registry", "[1,", "machine.json' is corrupt"},
                      CorruptCase{"registry_bad_hex", "registry",
                                  "{\"HKLM\":{\"name\":\"x\",\"values\":[{\"name\":\"v\",\"type\":3,"
                                  "\"hex\":\"zz\"}],\"keys\":[]},\"HKU\":{\"name\":\"u\",\"values\":[],\"keys\":[]}}",
                                  "bad hexadecimal"},
                      CorruptCase{"registry_cut_off", "registry", "{\"HKLM\":{\"name\":\"x",
                                  "machine.json' is corrupt"},
                      CorruptCase{"registry_beyond_latin1", "registry",
                                  "{\"HKLM\":{\"name\":\"x\",\"values\":[],\"keys\":[{\"name\":"
                                  "\"\\u20ac\",\"values\":[],\"keys\":[]}]},\"HKU\":{\"name\":\"u\",\"values\":[],"
                                  "\"keys\":[]}}",
                                  "outside Latin-1"},
                      CorruptCase{"registry_without_users", "registry",
                                  "{\"HKLM\":{\"name\":\"x\",\"values\":[],\"keys\":[]}}",
                                  "\"HKU\" is missing"},
                      CorruptCase{"device_without_parent", "machine.json",
                                  "{\"format\":2,\"devices\":[{\"instance_id\":\"HTREE\\\\ROOT\\\\0\"}]}",
                                  "device 1 has no \"parent\""}),
    [](const auto& info) { return case_name(info.param.label); });

TEST_F(MachineFolder, ProgramsOpenTheMachineNamedByTheEnvironmentAndSaveItAtExit) {
  winsim::Machine::create(winsim::os_preset("vista32"), folder_);
  // With no current machine, the first Win32 call in the child process has to open the one that
  // WINSIM_MACHINE names.
  winsim::set_current_machine(nullptr);
  ::setenv("WINSIM_MACHINE", folder_.c_str(), 1);
  // The program neither opens nor saves a machine itself: the first call opens it and std::exit
  // leads to the save. The child has ended by the time the parent opens the folder to look for the
  // key.
  EXPECT_EXIT(
      {
        HKEY key = nullptr;
        // Not elevated under UAC: the user's own hive is the place the program may write.
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\FromProgram", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        OutputDebugStringA("program ran");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("WINSIM_MACHINE");
  auto machine = winsim::Machine::open(folder_);
  EXPECT_NE(machine->registry().open("HKCU\\Software\\FromProgram"), nullptr);
  EXPECT_EQ(read_host(folder_ / "debug.log"), "program ran\n");
}

TEST_F(MachineFolder, ProgramEndsWithAClearMessageOnACorruptMachine) {
  winsim::Machine::create(winsim::os_preset("xp32"), folder_);
  write("machine.json", "{");
  winsim::set_current_machine(nullptr);
  ::setenv("WINSIM_MACHINE", folder_.c_str(), 1);
  // Any call that needs a machine would do. The failed open ends the process with exit code 1, and
  // the pattern is matched against what it wrote to standard error.
  EXPECT_EXIT(GetTickCount(), ::testing::ExitedWithCode(1), "cannot open the machine: .*machine.json' is corrupt");
  ::unsetenv("WINSIM_MACHINE");
}

TEST_F(MachineFolder, MissingFolderIsNamed) {
  try {
    // The parent folder may exist, but this one was never created, so the error has to speak of a
    // missing folder rather than a missing machine.json.
    winsim::Machine::open(folder_ / "nothing");
    FAIL();
  } catch (const winsim::MachineError& error) {
    EXPECT_NE(std::string(error.what()).find("there is no machine folder"), std::string::npos);
  }
}

}  // namespace
