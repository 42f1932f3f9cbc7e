// Windows' default access to the registry and the drive: who may change HKLM, the Windows and
// Program Files folders, the user's own hive and profile, and that Windows 9x checks nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "test_support.h"
#include "winsim/builder.h"
#include "winsim/default_access.h"

namespace {

// An operation through the API; gives ERROR_SUCCESS or the error of the first call that failed.
using Operation = std::function<DWORD(winsim::Machine&)>;

// Creates or opens the key and writes one value, returning the error of whichever step fails
// first. A refusal may therefore come from the open or from the write. KEY_SET_VALUE is the least
// that the write needs; HkcuWrite asks for KEY_ALL_ACCESS to test full control.
DWORD set_value(HKEY root, const char* path, REGSAM access = KEY_SET_VALUE) {
  HKEY key = nullptr;
  // Create is used in place of open so that one helper covers keys that exist, such as
  // CurrentVersion, and keys that do not, such as a new service.
  LSTATUS status = RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return DWORD(status);
  const BYTE data[] = "x";
  // sizeof counts the closing zero, so the REG_SZ is stored whole.
  status = RegSetValueExA(key, "Planted", 0, REG_SZ, data, sizeof data);
  RegCloseKey(key);
  return DWORD(status);
}

// Asks for the size alone, which is enough to tell whether the value may be read. A value that
// does not exist gives ERROR_FILE_NOT_FOUND, so a case meant to succeed has to name one that does.
DWORD read_value(HKEY root, const char* path, const char* name) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return DWORD(status);
  DWORD size = 0;
  status = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
  RegCloseKey(key);
  return DWORD(status);
}

// Returns ERROR_SUCCESS for a valid handle without looking at the last error, because
// CREATE_ALWAYS and OPEN_ALWAYS leave ERROR_ALREADY_EXISTS there when they succeed on an existing
// file.
DWORD open_file(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), access, 0, nullptr, disposition, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return ERROR_SUCCESS;
}

// A folder that is already there counts as a failure (ERROR_ALREADY_EXISTS), so the paths given
// must be new on the machine.
DWORD create_folder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError(); }

// A bare name such as "win.ini" means the file in the Windows folder; other callers pass a full
// path.
DWORD write_profile(const std::string& path) {
  return WritePrivateProfileStringA("Section", "Key", "planted", path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

// Administrator and elevated describe the machine to build, while full_rights states the outcome
// expected. They differ on purpose: the XP administrator is not elevated yet has full rights, the
// Vista one who is not elevated has none.
struct Role {
  const char* label;
  const char* os;
  bool administrator;
  bool elevated;
  bool full_rights;  // what an administrator may do (not a UAC-filtered token)
};
WIN32_CASE_PRINTER(Role)

struct Access {
  const char* label;
  // Gets the machine because folder paths depend on the Windows being simulated; operations on
  // fixed paths ignore it.
  Operation operation;
  bool users_may;  // a standard user may do it too
};
WIN32_CASE_PRINTER(Access)

const Role kRoles[] = {
    {"XpStandardUser", "xp32", false, false, false},
    {"XpAdministrator", "xp32", true, false, true},
    {"VistaStandardUser", "vista32", false, false, false},
    {"VistaAdministratorNotElevated", "vista32", true, false, false},
    {"VistaElevatedAdministrator", "vista32", true, true, true},
    {"Windows2000StandardUser", "2000", false, false, false},
};

// Each entry must also work when all run in this order on one machine, as the Windows 98 test
// does. That is why the delete takes regsvr32.exe: msiexec.exe is still needed by the read that
// follows. An entry also needs its target or parent folder set up by both tests, or it would fail
// with a "not found" error.
const Access kAccesses[] = {
    {"HklmSoftwareWrite", [](winsim::Machine&) { return set_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"); }, false},
    {"HklmSoftwareExistingKeyWrite",
     [](winsim::Machine&) { return set_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"); },
     false},
    {"ServicesWrite",
     [](winsim::Machine&) { return set_value(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\planted"); },
     false},
    {"ClassesRootWrite", [](winsim::Machine&) { return set_value(HKEY_CLASSES_ROOT, ".planted"); }, false},
    {"HklmKeyDelete",
     [](winsim::Machine&) { return DWORD(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Empty")); }, false},
    {"HkcuWrite", [](winsim::Machine&) { return set_value(HKEY_CURRENT_USER, "Software\\Vendor", KEY_ALL_ACCESS); },
     true},
    {"HklmRead",
     [](winsim::Machine&) {
       // Reads a value that is expected on the machine without the test adding it.
       return read_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
     },
     true},
    {"HklmMaximumAllowedOpenGivesNoWrite",
     [](winsim::Machine&) {
       // MAXIMUM_ALLOWED asks for whatever the user may have, so the open itself can succeed for a
       // standard user. The write is what must then be refused: the handle may not carry more than
       // the user's rights.
       HKEY key = nullptr;
       // Opens without creating, so it relies on the test having made SOFTWARE\Vendor, as the
       // parent of Empty.
       LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, MAXIMUM_ALLOWED, &key);
       if (status != ERROR_SUCCESS) return DWORD(status);
       const BYTE data[] = "x";
       status = RegSetValueExA(key, "Planted", 0, REG_SZ, data, sizeof data);
       RegCloseKey(key);
       return DWORD(status);
     },
     false},
    {"DriversFileCreate",
     [](winsim::Machine& m) { return open_file(m.folders().system + "\\drivers\\evil.sys", GENERIC_WRITE, CREATE_NEW); },
     false},
    {"SystemFileOverwrite",
     [](winsim::Machine& m) { return open_file(m.folders().system + "\\msiexec.exe", GENERIC_WRITE, OPEN_EXISTING); },
     false},
    {"SystemFileDelete",
     [](winsim::Machine& m) {
       // GetLastError is read right after the failed delete, with no call in between that could
       // replace it.
       return DeleteFileA((m.folders().system + "\\regsvr32.exe").c_str()) ? DWORD(ERROR_SUCCESS) : GetLastError();
     },
     false},
    {"SystemFileRead",
     [](winsim::Machine& m) { return open_file(m.folders().system + "\\msiexec.exe", GENERIC_READ, OPEN_EXISTING); },
     true},
    {"InfFileCreate",
     [](winsim::Machine& m) { return open_file(m.folders().inf + "\\oem99.inf", GENERIC_WRITE, CREATE_NEW); }, false},
    {"WindowsIniWrite", [](winsim::Machine&) { return write_profile("win.ini"); }, false},
    {"ProgramFilesFileCreate",
     [](winsim::Machine& m) {
       // The Vendor folder is made by the test, so a standard user meets the access check and an
       // administrator does not fail on a missing folder.
       return open_file(m.folders().program_files_native + "\\Vendor\\a.dll", GENERIC_WRITE, CREATE_NEW);
     },
     false},
    {"ProgramFilesFolderCreate",
     [](winsim::Machine& m) { return create_folder(m.folders().program_files_native + "\\Planted"); }, false},
    {"ProgramFilesIniWrite",
     [](winsim::Machine& m) { return write_profile(m.folders().program_files_native + "\\Vendor\\setup.ini"); }, false},
    {"ProfileFileCreate",
     [](winsim::Machine& m) { return open_file(m.folders().profile + "\\notes.txt", GENERIC_WRITE, CREATE_NEW); }, true},
    {"ProfileFolderAndIni",
     [](winsim::Machine& m) {
       // The folder comes first because the ini file goes into it. If it cannot be made, its error
       // is returned and the write is not tried.
       const DWORD made = create_folder(m.folders().appdata + "\\Vendor");
       return made != ERROR_SUCCESS ? made : write_profile(m.folders().appdata + "\\Vendor\\own.ini");
     },
     true},
    {"DataFolderWrite", [](winsim::Machine&) { return open_file("C:\\Data\\a.txt", GENERIC_WRITE, CREATE_NEW); }, true},
};

class DefaultAccess : public ::testing::TestWithParam<std::tuple<Role, Access>> {};

// Runs every operation as every role, each pair on a machine of its own: 6 roles and 20 operations
// make 120 tests. The operation itself must give exactly success or ERROR_ACCESS_DENIED, so
// failing for some other reason does not count as a refusal.
TEST_P(DefaultAccess, AdministratorsChangeTheSystemUsersOnlyTheirOwnPlaces) {
  const auto& [role, access] = GetParam();
  // The places made below are what the operations act on: the Vendor folder and its ini file,
  // C:\Data, and the Empty key for the delete, whose parent also serves the MAXIMUM_ALLOWED case.
  winsim::MachineBuilder builder(role.os);
  builder.user("Ann", role.administrator)
      .elevated(role.elevated)
      .folder("C:\\Program Files\\Vendor")
      .file("C:\\Program Files\\Vendor\\setup.ini", "[Section]\r\nKey=kept\r\n")
      .folder("C:\\Data")
      .reg_key("HKLM\\SOFTWARE\\Vendor\\Empty");
  auto machine = builder.make_current();
  // Full rights allow everything, otherwise the entry decides. For the Vista administrator who is
  // not elevated, InfFileCreate gives ERROR_ACCESS_DENIED and HklmRead gives ERROR_SUCCESS, the
  // same as for a standard user.
  const DWORD expected = role.full_rights || access.users_may ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ACCESS_DENIED);
  EXPECT_EQ(access.operation(*machine), expected);
}

// Names look like XpStandardUser_HkcuWrite. The labels are used as they are, without case_name, so
// they must stay unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Roles, DefaultAccess, ::testing::Combine(::testing::ValuesIn(kRoles), ::testing::ValuesIn(kAccesses)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

// Windows 9x keeps no security: every user changes everything.
TEST(DefaultAccess, Windows98RefusesNothing) {
  // The user is no administrator, so success cannot be put down to the role. The drivers folder is
  // added here because DriversFileCreate needs it below the system folder.
  auto machine = winsim::MachineBuilder("98")
                     .user("Ann", false)
                     .folder("C:\\Program Files\\Vendor")
                     .file("C:\\Program Files\\Vendor\\setup.ini", "[Section]\r\nKey=kept\r\n")
                     .folder("C:\\WINDOWS\\SYSTEM\\drivers")
                     .folder("C:\\Data")
                     .reg_key("HKLM\\SOFTWARE\\Vendor\\Empty")
                     .make_current();
  // All operations share this machine and run in table order, so what one creates or deletes is
  // there, or gone, for the next. The label in the message tells which one failed.
  for (const Access& access : kAccesses) EXPECT_EQ(access.operation(*machine), DWORD(ERROR_SUCCESS)) << access.label;
}

// What a hostile standard user would plant for an administrator's tools to trust: each is refused,
// and nothing of it lands on the machine.
struct Plant {
  // Also the test's name, used without case_name, so letters and digits only.
  const char* label;
  const char* key;   // below HKLM; null for a file
  const char* name;  // the value, or the file's full path
};
WIN32_CASE_PRINTER(Plant)

class StandardUserPlants : public ::testing::TestWithParam<Plant> {};

// Takes one of two ways. A registry case tries to create and to open the key for writing; a file
// case tries an overwrite, a profile write and a move onto the path. Both compare the target
// before and after, so a call that reports a refusal but still changes something is caught.
TEST_P(StandardUserPlants, AreRefusedAndLeaveNothing) {
  const Plant& c = GetParam();
  // Sets up some of the targets and leaves others missing, so that both replacing something and
  // adding something new are tried.
  auto machine = winsim::MachineBuilder("xp32")
                     .user("Bob", false)
                     .reg_sz("HKLM\\SYSTEM\\CurrentControlSet\\Services\\ntrbda2", "ImagePath",
                             "system32\\drivers\\ntrbda2.sys")
                     .reg_sz("HKLM\\SOFTWARE\\Tavikon\\qIniGen", "Admin", "kept")
                     .file("C:\\WINDOWS\\system32\\drivers\\ntrbda2.sys", "kept")
                     .file("C:\\Program Files\\Tavikon\\drvInstall.ini", "[InstallData]\r\nCmdLineParameter=1\r\n")
                     .make_current();
  // Looks straight into the machine's registry, so the answer does not depend on what the standard
  // user may read. It copies the data, which keeps the earlier state comparable after the calls; a
  // missing value gives nullopt.
  auto value_of = [&] {
    const winsim::RegValue* value = machine->registry().value(std::string("HKLM\\") + c.key, c.name);
    return value ? std::optional(value->data) : std::nullopt;
  };
  // A null key marks a file case, and the name is then a full path.
  if (c.key) {
    const auto before = value_of();
    HKEY key = nullptr;
    // Must be refused whether or not the key exists: opening it for KEY_SET_VALUE and creating it
    // below a system key are both closed to a standard user.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // Open creates nothing, so a missing key is reported as missing and not as refused. The value
    // stands in for the key here, so a case needs either both or neither on the machine: a key
    // present without its value would expect the wrong error.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, KEY_WRITE, &key),
              before ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(value_of(), before);
    // The rest of the test treats name as a path, which it is not for a registry case.
    return;
  }
  // Holds no value when the file does not exist, as for evil.sys; the comparison at the end then
  // demands that it is still missing.
  const std::optional<std::string> before = machine->files().read(c.name);
  // CREATE_ALWAYS suits both kinds of target, since it would empty an existing file and create a
  // missing one.
  EXPECT_EQ(open_file(c.name, GENERIC_WRITE, CREATE_ALWAYS), DWORD(ERROR_ACCESS_DENIED));
  // The profile call opens the file by its own route, so it is checked separately, whatever the
  // file's extension. The last error must be read next, before another call can change it.
  EXPECT_FALSE(WritePrivateProfileStringA("InstallData", "CmdLineParameter", "0", c.name));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The source lies in Bob's own profile, where he may do as he likes, so the refusal of the move
  // can only concern the target.
  const std::string own = "C:\\Documents and Settings\\Bob\\planted";
  machine->files().write(own, "planted");
  // Without MOVEFILE_REPLACE_EXISTING a target that exists would fail for being there, and the
  // access check would not be what is tested.
  EXPECT_FALSE(MoveFileExA(own.c_str(), c.name, MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Comes after all three attempts, so it covers any trace that one of them left.
  EXPECT_EQ(machine->files().read(c.name), before);
}

INSTANTIATE_TEST_SUITE_P(
    Issue, StandardUserPlants,
    ::testing::Values(Plant{"GeneratorLogins", "SOFTWARE\\Tavikon\\qIniGen", "Admin"},
                      Plant{"EepromResetWord", "SOFTWARE\\Tavikon\\InstllShield_Install", "EepromResetWord"},
                      Plant{"DriverService", "SYSTEM\\CurrentControlSet\\Services\\ntrbda2", "ImagePath"},
                      Plant{"RunAtLogon", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "evil"},
                      Plant{"NewDriverFile", nullptr, "C:\\WINDOWS\\system32\\drivers\\evil.sys"},
                      Plant{"InstalledDriverFile", nullptr, "C:\\WINDOWS\\system32\\drivers\\ntrbda2.sys"},
                      Plant{"OemInf", nullptr, "C:\\WINDOWS\\inf\\oem99.inf"},
                      Plant{"ToolSettings", nullptr, "C:\\Program Files\\Tavikon\\drvInstall.ini"}),
    [](const auto& info) { return std::string(info.param.label); });

// The owner and DACL that GetNamedSecurityInfoA shows for places without their own.
TEST(DefaultAccess, DescriptorsOfThePlaces) {
  // Bob is the process user and Eve just an account, so the places below cover both the current
  // user's and another user's.
  auto machine = winsim::MachineBuilder("xp32").user("Bob", false).other_user("Eve").make_current();
  // The SIDs are looked up because they serve twice: as the expected owners and as parts of the
  // HKU paths.
  const std::string bob = machine->accounts().find("Bob")->sid;
  const std::string eve = machine->accounts().find("Eve")->sid;
  // One shape for files and keys. The last entry tells the kinds of place apart: in system places
  // it is the Users group with limited rights, in a user's own places it is Administrators with
  // full rights.
  struct Place {
    std::string path;
    std::string owner;
    std::string users_entry_sid;  // the last entry's SID
    ACCESS_MASK users_entry_mask;
  };
  // Two rows guard the matching of profile folders. "eve" in lower case must still find Eve, and
  // "Bobby" must not be taken for Bob because it starts with the same letters; it falls back to
  // the rule for ordinary folders, where Users have GENERIC_ALL.
  const Place files[] = {
      {"C:\\WINDOWS\\system32\\drivers", winsim::kAdministratorsSid, winsim::kUsersSid, GENERIC_READ | GENERIC_EXECUTE},
      {"C:\\Program Files", winsim::kAdministratorsSid, winsim::kUsersSid, GENERIC_READ | GENERIC_EXECUTE},
      {"C:\\Documents and Settings\\Bob", bob, winsim::kAdministratorsSid, GENERIC_ALL},
      {"C:\\Documents and Settings\\eve\\Desktop", eve, winsim::kAdministratorsSid, GENERIC_ALL},
      {"C:\\Documents and Settings\\Bobby", winsim::kAdministratorsSid, winsim::kUsersSid, GENERIC_ALL},
  };
  for (const Place& place : files) {
    // Works from the path, the Windows and the list of users, so the rows need no file or folder
    // to exist.
    const winsim::SecurityInfo security = winsim::file_place(machine->os(), machine->accounts().users, place.path).security;
    // Stops the test here, since the next lines read through the DACL.
    ASSERT_TRUE(security.dacl) << place.path;
    EXPECT_EQ(security.owner, place.owner) << place.path;
    EXPECT_EQ(security.dacl->back().sid, place.users_entry_sid) << place.path;
    EXPECT_EQ(security.dacl->back().mask, place.users_entry_mask) << place.path;
  }
  // .DEFAULT lies below HKU but is no user's hive, so it follows the system rule. The "_Classes"
  // hive belongs to the user whose SID comes before the suffix.
  const Place keys[] = {
      {"HKLM\\SYSTEM\\CurrentControlSet\\Services", winsim::kAdministratorsSid, winsim::kUsersSid, GENERIC_READ},
      {"HKU\\.DEFAULT\\Software", winsim::kAdministratorsSid, winsim::kUsersSid, GENERIC_READ},
      {"HKU\\" + bob + "\\Software", bob, winsim::kAdministratorsSid, GENERIC_ALL},
      {"HKU\\" + eve + "_Classes", eve, winsim::kAdministratorsSid, GENERIC_ALL},
  };
  for (const Place& place : keys) {
    // Gets the path and nothing else, so the owner of a user's hive has to come from the SID
    // inside the path.
    const winsim::SecurityInfo security = winsim::default_key_security(place.path);
    ASSERT_TRUE(security.dacl) << place.path;
    EXPECT_EQ(security.owner, place.owner) << place.path;
    EXPECT_EQ(security.dacl->back().sid, place.users_entry_sid) << place.path;
    EXPECT_EQ(security.dacl->back().mask, place.users_entry_mask) << place.path;
  }
}

// Another user's hive and profile are closed to a standard user; an administrator opens them.
TEST(DefaultAccess, AnotherUsersHiveAndProfileAreTheirs) {
  auto machine = winsim::MachineBuilder("xp32").user("Bob", false).other_user("Eve").make_current();
  // Relative to HKEY_USERS, where each hive carries its user's SID as its name.
  const std::string eve_hive = machine->accounts().find("Eve")->sid + "\\Software";
  EXPECT_EQ(set_value(HKEY_USERS, eve_hive.c_str()), DWORD(ERROR_ACCESS_DENIED));
  // No value "x" is set up. The expected error shows that the refusal comes when the key is
  // opened, before the value is looked for.
  EXPECT_EQ(read_value(HKEY_USERS, eve_hive.c_str(), "x"), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(open_file("C:\\Documents and Settings\\Eve\\notes.txt", GENERIC_WRITE, CREATE_NEW),
            DWORD(ERROR_ACCESS_DENIED));

  // Repeats the write that Bob was refused, now as Eve. Its success shows that the path is valid
  // and that the refusal depended on the user.
  machine->set_process_user("Eve");
  machine->reset_process_token();
  EXPECT_EQ(set_value(HKEY_USERS, eve_hive.c_str()), DWORD(ERROR_SUCCESS));
}

// A key or file with a descriptor of its own keeps it wherever it lies, and what lies below it
// inherits its inheritable entries.
TEST(DefaultAccess, OwnDescriptorsOverrideThePlaceAndAreInherited) {
  // The folder lies below C:\WINDOWS, where a standard user may not write, so whatever Bob can do
  // there must come from the descriptors set below.
  auto machine = winsim::MachineBuilder("xp32").user("Bob", false).folder("C:\\WINDOWS\\Bob").make_current();
  const std::string bob = machine->accounts().find("Bob")->sid;
  // Builds a descriptor owned by Bob with a single entry that gives him full access. The flags
  // decide whether what lies below receives that entry too: 0 keeps it to the object itself.
  auto bobs = [&](BYTE flags) {
    return winsim::SecurityInfo{bob, bob, std::vector<winsim::Ace>{{ACCESS_ALLOWED_ACE_TYPE, flags, GENERIC_ALL, bob}}, 0};
  };
  // Both flags are needed: one passes the entry on to files, the other to folders and to registry
  // keys.
  const BYTE inheritable = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  // Made directly on the machine, because the file calls run as Bob and would be refused here
  // before the descriptor is in place.
  machine->files().write("C:\\WINDOWS\\bob.log", "");
  machine->files().set_security("C:\\WINDOWS\\bob.log", bobs(0));
  machine->files().set_security("C:\\WINDOWS\\Bob", bobs(inheritable));
  machine->registry().create("HKLM\\SOFTWARE\\Open")->security = bobs(inheritable);

  EXPECT_EQ(open_file("C:\\WINDOWS\\bob.log", GENERIC_WRITE, OPEN_EXISTING), DWORD(ERROR_SUCCESS));
  // Sub has no descriptor of its own and has to exist before a.txt can be created in it, so the
  // two calls together show the entry passing through two levels.
  EXPECT_EQ(create_folder("C:\\WINDOWS\\Bob\\Sub"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(open_file("C:\\WINDOWS\\Bob\\Sub\\a.txt", GENERIC_WRITE, CREATE_NEW), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(set_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Open"), DWORD(ERROR_SUCCESS));
  // Neither Below nor Deeper exists yet, so the create has to carry the entry from Open down
  // through a key it makes on the way.
  EXPECT_EQ(set_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Open\\Below\\Deeper"), DWORD(ERROR_SUCCESS));
  // The cross-check: a sibling of Open without a descriptor is still refused, so the successes
  // above are due to the descriptor.
  EXPECT_EQ(set_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Closed"), DWORD(ERROR_ACCESS_DENIED));

  // Entries that are not inheritable stay with their object: below it the place decides again.
  machine->files().set_security("C:\\WINDOWS\\Bob", bobs(0));
  // Bob created this file himself a moment ago, yet loses write access: the right came from the
  // folder's entry and ends with it.
  EXPECT_EQ(open_file("C:\\WINDOWS\\Bob\\Sub\\a.txt", GENERIC_WRITE, OPEN_EXISTING), DWORD(ERROR_ACCESS_DENIED));
  // Reading still works, because the rule for the Windows folder lets Users read. It also shows
  // that the refusal above was about writing and not a missing or locked file.
  EXPECT_EQ(open_file("C:\\WINDOWS\\Bob\\Sub\\a.txt", GENERIC_READ, OPEN_EXISTING), DWORD(ERROR_SUCCESS));
}

}  // namespace
