// Moving and renaming files and folders: replace rules, files in use, access, attributes and
// security that travel with the file, moves recorded for the next start, editions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

using winsim::Ace;
using winsim::SecurityInfo;

constexpr DWORD kNoFlags = 0;
constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING;
const char* const kMissing = nullptr;

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::shared_ptr<winsim::Machine> data_machine(std::string_view preset = "xp32") {
  return winsim::MachineBuilder(preset)
      .file("C:\\Data\\a.txt", "A")
      .file("C:\\Data\\b.txt", "B")
      .file("C:\\Data\\ro.txt", "R", FILE_ATTRIBUTE_READONLY)
      .file("C:\\Data\\Sub\\c.txt", "C")
      .folder("C:\\Out")
      .then([](winsim::Machine& machine) { machine.current_directory = "C:\\Data"; })
      .make_current();
}

struct MoveCase {
  const char* label;
  const char* from;
  const char* to;
  DWORD flags;
  DWORD error;            // ERROR_SUCCESS: the move succeeds
  const char* check;      // a file to read afterwards
  const char* contents;   // what it holds
};
WIN32_CASE_PRINTER(MoveCase)

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, FollowTheReplaceAndPathRules) {
  const MoveCase& c = GetParam();
  auto machine = data_machine();
  SetLastError(0);
  EXPECT_EQ(MoveFileExA(c.from, c.to, c.flags) != FALSE, c.error == ERROR_SUCCESS);
  if (c.error != ERROR_SUCCESS) {
    EXPECT_EQ(GetLastError(), c.error);
  } else if (c.to && !winsim::equal_ignoring_case(c.from, c.to)) {
    EXPECT_FALSE(exists(c.from));
  }
  if (c.check) {
    EXPECT_EQ(read_all(c.check), c.contents);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Moves,
    ::testing::Values(
        MoveCase{"rename in its folder", "C:\\Data\\a.txt", "C:\\Data\\new.txt", kNoFlags, ERROR_SUCCESS, "C:\\Data\\new.txt", "A"},
        MoveCase{"move to another folder", "C:\\Data\\a.txt", "C:\\Out\\a.txt", kNoFlags, ERROR_SUCCESS, "C:\\Out\\a.txt", "A"},
        MoveCase{"relative names", "a.txt", "..\\Out\\z.txt", kNoFlags, ERROR_SUCCESS, "C:\\Out\\z.txt", "A"},
        MoveCase{"existing target kept", "C:\\Data\\a.txt", "C:\\Data\\b.txt", kNoFlags, ERROR_ALREADY_EXISTS, "C:\\Data\\b.txt", "B"},
        MoveCase{"existing target replaced", "C:\\Data\\a.txt", "C:\\Data\\b.txt", kReplace, ERROR_SUCCESS, "C:\\Data\\b.txt", "A"},
        MoveCase{"replaced and flushed", "C:\\Data\\a.txt", "C:\\Data\\b.txt", kReplace | MOVEFILE_WRITE_THROUGH,
                 ERROR_SUCCESS, "C:\\Data\\b.txt", "A"},
        MoveCase{"copy allowed on one volume", "C:\\Data\\a.txt", "C:\\Out\\a.txt", MOVEFILE_COPY_ALLOWED, ERROR_SUCCESS,
                 "C:\\Out\\a.txt", "A"},
        MoveCase{"read-only target", "C:\\Data\\a.txt", "C:\\Data\\ro.txt", kReplace, ERROR_ACCESS_DENIED, "C:\\Data\\ro.txt", "R"},
        MoveCase{"read-only source may be renamed", "C:\\Data\\ro.txt", "C:\\Data\\ro2.txt", kNoFlags, ERROR_SUCCESS,
                 "C:\\Data\\ro2.txt", "R"},
        MoveCase{"folder is not replaced", "C:\\Data\\a.txt", "C:\\Data\\Sub", kReplace, ERROR_ACCESS_DENIED, "C:\\Data\\a.txt", "A"},
        MoveCase{"folder does not replace", "C:\\Data\\Sub", "C:\\Data\\b.txt", kReplace, ERROR_ACCESS_DENIED, "C:\\Data\\b.txt", "B"},
        MoveCase{"missing source", "C:\\Data\\x.txt", "C:\\Data\\y.txt", kNoFlags, ERROR_FILE_NOT_FOUND, kMissing, nullptr},
        MoveCase{"missing source folder", "C:\\Nowhere\\x.txt", "C:\\Data\\y.txt", kNoFlags, ERROR_PATH_NOT_FOUND, kMissing, nullptr},
        MoveCase{"missing target folder", "C:\\Data\\a.txt", "C:\\Nowhere\\a.txt", kNoFlags, ERROR_PATH_NOT_FOUND,
                 "C:\\Data\\a.txt", "A"},
        MoveCase{"folder with its files", "C:\\Data\\Sub", "C:\\Out\\Moved", kNoFlags, ERROR_SUCCESS, "C:\\Out\\Moved\\c.txt", "C"},
        MoveCase{"folder into itself", "C:\\Data\\Sub", "C:\\Data\\Sub\\Inner", kNoFlags, ERROR_SHARING_VIOLATION,
                 "C:\\Data\\Sub\\c.txt", "C"},
        MoveCase{"new case of the same name", "C:\\Data\\a.txt", "C:\\Data\\A.TXT", kNoFlags, ERROR_SUCCESS, "C:\\Data\\a.txt", "A"},
        MoveCase{"unknown flag", "C:\\Data\\a.txt", "C:\\Out\\a.txt", 0x10, ERROR_INVALID_PARAMETER, "C:\\Data\\a.txt", "A"},
        MoveCase{"no target without delay", "C:\\Data\\a.txt", nullptr, kNoFlags, ERROR_INVALID_PARAMETER, kMissing, nullptr},
        MoveCase{"delay with copy", "C:\\Data\\a.txt", "C:\\Out\\a.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED,
                 ERROR_INVALID_PARAMETER, "C:\\Data\\a.txt", "A"},
        MoveCase{"other drive", "C:\\Data\\a.txt", "D:\\a.txt", kNoFlags, ERROR_PATH_NOT_FOUND, "C:\\Data\\a.txt", "A"}),
    [](const auto& info) { return case_name(info.param.label); });

std::string name_on_disk(const char* path) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return "<missing>";
  FindClose(search);
  return data.cFileName;
}

TEST(MoveFile, NewCaseOfTheSameNameIsKept) {
  auto machine = data_machine();
  ASSERT_TRUE(MoveFileA("C:\\Data\\a.txt", "C:\\Data\\A.Txt"));
  EXPECT_EQ(name_on_disk("C:\\Data\\a.txt"), "A.Txt");
}

TEST(MoveFile, AttributesOwnerAndDaclTravelWithTheFile) {
  const SecurityInfo system_only{winsim::kSystemSid, winsim::kSystemSid, std::vector<Ace>{}, SE_DACL_PROTECTED};
  auto machine = winsim::MachineBuilder("xp32")
                     .user("Ann")
                     .file("C:\\Data\\a.txt", "A", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)
                     .file("C:\\Data\\Sub\\c.txt", "C", FILE_ATTRIBUTE_SYSTEM)
                     .file("C:\\Out\\a.txt", "old", FILE_ATTRIBUTE_ARCHIVE)
                     .make_current();
  SecurityInfo owned = system_only;
  owned.owner = machine->accounts().find("Ann")->sid;
  owned.dacl = std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, owned.owner}};
  machine->files().set_security("C:\\Data\\a.txt", owned);
  machine->files().set_security("C:\\Data\\Sub\\c.txt", owned);
  machine->files().set_security("C:\\Out\\a.txt", system_only);

  ASSERT_TRUE(MoveFileExA("C:\\Data\\a.txt", "C:\\Out\\a.txt", kReplace));
  EXPECT_EQ(GetFileAttributesA("C:\\Out\\a.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(machine->files().own_security("C:\\Out\\a.txt"), owned);
  ASSERT_TRUE(MoveFileA("C:\\Data\\Sub", "C:\\Moved"));
  EXPECT_EQ(GetFileAttributesA("C:\\Moved\\c.txt"), DWORD(FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(machine->files().own_security("C:\\Moved\\c.txt"), owned);

  // The old names keep nothing: a new file there has the machine's defaults.
  machine->files().write("C:\\Data\\a.txt", "new");
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\a.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(machine->files().own_security("C:\\Data\\a.txt"));
}

TEST(MoveFile, FilesInUseStay) {
  auto machine = data_machine();
  HANDLE open_a = CreateFileA("C:\\Data\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open_a, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileA("C:\\Data\\a.txt", "C:\\Out\\a.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExA("C:\\Data\\b.txt", "C:\\Data\\a.txt", kReplace));  // an open target
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileA("C:\\Data", "C:\\Data2"));  // a folder holding an open file
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(open_a);
  EXPECT_EQ(read_all("C:\\Data\\a.txt"), "A");
  EXPECT_EQ(read_all("C:\\Data\\b.txt"), "B");

  // A handle that shares delete lets the file go and follows it to its new name.
  HANDLE shared = CreateFileA("C:\\Data\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(MoveFileA("C:\\Data\\a.txt", "C:\\Out\\a.txt"));
  EXPECT_EQ(CreateFileA("C:\\Out\\a.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(shared);
}

TEST(MoveFile, ImagesOfRunningProgramsStay) {
  auto machine = winsim::MachineBuilder("xp32")
                     .file("C:\\Tools\\tool.exe", "MZ")
                     .file("C:\\Tools\\tool.new", "MZ2")
                     .process("C:\\Tools\\tool.exe")
                     .make_current();
  EXPECT_FALSE(MoveFileA("C:\\Tools\\tool.exe", "C:\\Tools\\tool.old"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileExA("C:\\Tools\\tool.new", "C:\\Tools\\tool.exe", kReplace));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_all("C:\\Tools\\tool.exe"), "MZ");
}

TEST(MoveFile, FolderRightsAreChecked) {
  // Nothing may be added to the folder or removed from it; its file may not be deleted.
  const SecurityInfo locked{winsim::kAdministratorsSid, winsim::kSystemSid,
                            std::vector<Ace>{{ACCESS_DENIED_ACE_TYPE, 0, FILE_ADD_FILE | FILE_DELETE_CHILD, winsim::kEveryoneSid},
                                             {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, winsim::kEveryoneSid}},
                            0};
  const SecurityInfo kept{winsim::kAdministratorsSid, winsim::kSystemSid,
                          std::vector<Ace>{{ACCESS_DENIED_ACE_TYPE, 0, DELETE, winsim::kEveryoneSid},
                                           {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, winsim::kEveryoneSid}},
                          0};
  auto machine = winsim::MachineBuilder("xp32")
                     .file("C:\\Data\\a.txt", "A")
                     .file("C:\\Locked\\keep.txt", "K")
                     .file_security("C:\\Locked", locked)
                     .file_security("C:\\Locked\\keep.txt", kept)
                     .make_current();
  EXPECT_FALSE(MoveFileA("C:\\Data\\a.txt", "C:\\Locked\\a.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileA("C:\\Locked\\keep.txt", "C:\\Data\\keep.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists("C:\\Data\\a.txt"));
  EXPECT_TRUE(exists("C:\\Locked\\keep.txt"));
}

std::string pending_renames() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return "<no key>";
  char data[512];
  DWORD size = sizeof data;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return "<no value>";
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  return std::string(data, size);
}

struct RestartCase {
  const char* label;
  const char* preset;
  bool administrator;
  bool elevated;
  bool recorded;
};
WIN32_CASE_PRINTER(RestartCase)

class MovesAtRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(MovesAtRestart, AreRecordedForAdministratorsOnly) {
  const RestartCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.preset)
                     .user("Bob", c.administrator)
                     .elevated(c.elevated)
                     .file("C:\\Drv\\new.sys", "new")
                     .file("C:\\Drv\\tuner.sys", "old")
                     .file("C:\\Drv\\stale.sys", "stale")
                     .make_current();
  const BOOL moved = MoveFileExA("C:\\Drv\\new.sys", "C:\\Drv\\tuner.sys", MOVEFILE_DELAY_UNTIL_REBOOT | kReplace);
  const BOOL deleted = MoveFileExA("C:\\Drv\\stale.sys", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  const BOOL renamed = MoveFileExA("C:\\Drv\\x.sys", "C:\\Drv\\y.sys", MOVEFILE_DELAY_UNTIL_REBOOT);
  EXPECT_EQ(moved && deleted && renamed, c.recorded);
  if (c.recorded) {
    using namespace std::string_literals;
    EXPECT_EQ(pending_renames(),
              "\\??\\C:\\Drv\\new.sys\0!\\??\\C:\\Drv\\tuner.sys\0"
              "\\??\\C:\\Drv\\stale.sys\0\0"
              "\\??\\C:\\Drv\\x.sys\0\\??\\C:\\Drv\\y.sys\0\0"s);
  } else {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_NE(pending_renames().find('\\'), 0u);
  }
  // Nothing moves before the next start.
  EXPECT_EQ(read_all("C:\\Drv\\tuner.sys"), "old");
  EXPECT_EQ(read_all("C:\\Drv\\stale.sys"), "stale");
}

INSTANTIATE_TEST_SUITE_P(Users, MovesAtRestart,
                         ::testing::Values(RestartCase{"xp administrator", "xp32", true, false, true},
                                           RestartCase{"xp standard user", "xp32", false, false, false},
                                           RestartCase{"vista filtered administrator", "vista32", true, false, false},
                                           RestartCase{"vista elevated administrator", "vista32", true, true, true}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(MoveFile, Windows9xHasMoveFileAlone) {
  auto machine = winsim::MachineBuilder("98").file("C:\\Data\\a.txt", "A").file("C:\\Data\\b.txt", "B").make_current();
  EXPECT_FALSE(MoveFileExA("C:\\Data\\a.txt", "C:\\Data\\c.txt", kNoFlags));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_FALSE(MoveFileA("C:\\Data\\a.txt", "C:\\Data\\b.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileA("C:\\Data\\a.txt", "C:\\Data\\c.txt"));
  EXPECT_EQ(read_all("C:\\Data\\c.txt"), "A");
}

}  // namespace
