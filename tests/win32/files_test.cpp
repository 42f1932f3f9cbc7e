// Files: look-up in any case, attributes, open dispositions, sharing, searches, folders, and the WOW64
// redirection of system32 on 64-bit Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/sandbox.h"
#include "test_support.h"
#include "winsim/builder.h"

namespace {

// These tests drive Win32 file calls, and the model's own file interface, against a simulated
// Windows machine whose drive is a folder on the host. The fixture builds an "xp32" machine with
// three known files and makes it current, which is what lets plain API calls such as CreateFileA
// reach it. The parameterised suites derived from it run one body over a table of cases. Tests
// that need another edition, or control over the machine's place on the host, build their own
// machine. Most checks read GetLastError right after the call under test, because a later call
// could overwrite it.
class Files : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture object, so a test may delete or change these files
  // without affecting the next one.
  void SetUp() override {
    machine_ = winsim::MachineBuilder("xp32")
                   .file("C:\\Drivers\\Tuner\\Driver.INF", "inf text")
                   .file("C:\\Drivers\\Tuner\\ntrbda2.sys", "sys")
                   .file("C:\\Drivers\\Tuner\\readme.txt", "r", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)
                   .make_current();
  }

  // Collects matching names in the order the search gives them. A search that cannot start yields
  // an empty vector, so a caller that needs the reason must call FindFirstFileA itself.
  static std::vector<std::string> find_all(const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first match, so the name is stored before the next
    // one is asked for; a plain while loop would lose it.
    do names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    // FindNextFileA returns false both at the end and on failure, and only the last error tells
    // them apart. It is read before FindClose, which could change it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(search);
    return names;
  }

  // Holds the machine for the length of the test and gives tests direct access to its file system,
  // beside the API.
  std::shared_ptr<winsim::Machine> machine_;
};

// The expected text is either the file's content or "<error N>" with the Windows error number, so
// one string comparison covers both success and failure.
struct LookupCase {
  const char* label;
  const char* path;
  const char* expected;
};
WIN32_CASE_PRINTER(LookupCase)

class FileLookup : public Files, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(FileLookup, FindsFileInAnyCaseAndSpelling) { EXPECT_EQ(read_all(GetParam().path), GetParam().expected); }

// The "dots" case passes through a folder Other that the fixture never creates, so the dot parts
// must be resolved on the text before anything is looked up. The failures differ by what is
// missing: a last part that is not there gives 2, a folder or drive on the way gives 3, and a
// wildcard is a bad name, 123.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileLookup,
    ::testing::Values(LookupCase{"exact", "C:\\Drivers\\Tuner\\Driver.INF", "inf text"},
                      LookupCase{"upper", "C:\\DRIVERS\\TUNER\\DRIVER.INF", "inf text"},
                      LookupCase{"lower_drive", "c:\\drivers\\tuner\\driver.inf", "inf text"},
                      LookupCase{"forward_slashes", "C:/Drivers/Tuner/driver.inf", "inf text"},
                      LookupCase{"dots", "C:\\Drivers\\.\\Other\\..\\Tuner\\driver.inf", "inf text"},
                      LookupCase{"relative_to_program", "..\\..\\..\\Drivers\\Tuner\\driver.inf", "inf text"},
                      LookupCase{"missing_file", "C:\\Drivers\\Tuner\\none.inf", "<error 2>"},
                      LookupCase{"missing_folder", "C:\\Nowhere\\driver.inf", "<error 3>"},
                      LookupCase{"other_drive", "D:\\Drivers\\driver.inf", "<error 3>"},
                      LookupCase{"wildcard", "C:\\Drivers\\*.inf", "<error 123>"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST_F(Files, NewFileKeepsTheCaseItWasCreatedWith) {
  // The folder is spelled unlike its stored form and must still match the existing one; only the
  // last part is new, so only its spelling is kept.
  HANDLE file = CreateFileA("c:\\drivers\\TUNER\\NewName.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(GetFileSize(file, nullptr), 3u);
  CloseHandle(file);
  EXPECT_EQ(find_all("C:\\Drivers\\Tuner\\new*"), std::vector<std::string>{"NewName.Txt"});
  // The file was created with FILE_ATTRIBUTE_NORMAL, yet it reports the archive bit, which Windows
  // sets on newly created files.
  EXPECT_EQ(GetFileAttributesA("C:\\Drivers\\Tuner\\NEWNAME.TXT"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

// Success and last error are separate fields because an open can succeed and still leave
// ERROR_ALREADY_EXISTS.
struct OpenCase {
  const char* label;
  const char* path;
  DWORD access;
  DWORD disposition;
  bool opens;
  DWORD error;  // last error after the call
};
WIN32_CASE_PRINTER(OpenCase)

class FileOpen : public Files, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FileOpen, DispositionDecides) {
  const OpenCase& c = GetParam();
  // An arbitrary non-zero value, so that the ERROR_SUCCESS cases prove that the call itself resets
  // the last error rather than finding a zero left from before.
  SetLastError(12345);
  HANDLE file = CreateFileA(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr);
  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
  EXPECT_EQ(GetLastError(), c.error);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// These paths must agree with the files built in SetUp: the first and third exist there, the third
// being read-only and hidden, while kNew must stay absent for the "missing" cases to hold.
const char* const kExisting = "C:\\Drivers\\Tuner\\ntrbda2.sys";
const char* const kNew = "C:\\Drivers\\Tuner\\new.bin";
const char* const kReadOnly = "C:\\Drivers\\Tuner\\readme.txt";

// CREATE_ALWAYS and OPEN_ALWAYS report an existing file through the last error even though they
// open it. Truncating needs GENERIC_WRITE, so with read access alone it is an invalid parameter.
// The value 9 lies outside the defined dispositions, 1 to 5.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, FileOpen,
    ::testing::Values(OpenCase{"create_new_existing", kExisting, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS},
                      OpenCase{"create_new_missing", kNew, GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS},
                      OpenCase{"create_always_existing", kExisting, GENERIC_WRITE, CREATE_ALWAYS, true,
                               ERROR_ALREADY_EXISTS},
                      OpenCase{"open_always_existing", kExisting, GENERIC_READ, OPEN_ALWAYS, true,
                               ERROR_ALREADY_EXISTS},
                      OpenCase{"open_always_missing", kNew, GENERIC_READ, OPEN_ALWAYS, true, ERROR_SUCCESS},
                      OpenCase{"open_existing_missing", kNew, GENERIC_READ, OPEN_EXISTING, false,
                               ERROR_FILE_NOT_FOUND},
                      OpenCase{"truncate_without_write", kExisting, GENERIC_READ, TRUNCATE_EXISTING, false,
                               ERROR_INVALID_PARAMETER},
                      OpenCase{"write_read_only", kReadOnly, GENERIC_WRITE, OPEN_EXISTING, false,
                               ERROR_ACCESS_DENIED},
                      OpenCase{"read_read_only", kReadOnly, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS},
                      OpenCase{"folder", "C:\\Drivers", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
                      OpenCase{"bad_disposition", kExisting, GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return case_name(info.param.label); });

// Sharing is checked both ways: each open's access must be allowed by the handles already open,
// and its share mode must allow the access they hold. Two readers that share reading fit together;
// a writer does not, as the first handle shares reading only.
TEST_F(Files, SharingModesGuardOpenFiles) {
  HANDLE first = CreateFileA(kExisting, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE reader = CreateFileA(kExisting, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA(kExisting, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  // Deleting an open file needs FILE_SHARE_DELETE from its handles, and neither of the two gives
  // it.
  EXPECT_FALSE(DeleteFileA(kExisting));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(first);
  CloseHandle(reader);
  // Both handles have to be closed first; with either still open the deletion would again be a
  // sharing violation.
  EXPECT_TRUE(DeleteFileA(kExisting));
  EXPECT_EQ(GetFileAttributesA(kExisting), INVALID_FILE_ATTRIBUTES);
  // A handle that was already closed must be refused, not silently accepted a second time.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Files, ReadWriteNeedTheRightAccessAndValidArguments) {
  HANDLE file = CreateFileA(kExisting, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  // The handle was opened for reading only, so the write fails on access although the file itself
  // is not read-only.
  EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  char buffer[8];
  // A move to before the start of the file is refused with its own error, separate from that of a
  // bad argument.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  // The content is "sys", three bytes, so starting at offset 1 leaves two, "ys", although the
  // buffer has room for eight. ReadFile adds no terminator, which is why the string is built from
  // the count.
  EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_BEGIN), 1u);
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "ys");
  // Reading at the end is a success with a count of zero, so callers must test the count and not
  // the return value.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);  // end of file
  CloseHandle(file);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Files, AttributesAreKept) {
  EXPECT_EQ(GetFileAttributesA(kReadOnly), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(DeleteFileA(kReadOnly));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Setting attributes replaces the whole set, so the hidden bit goes together with the read-only
  // bit. Without this step the deletion below would be denied as it was above.
  ASSERT_TRUE(SetFileAttributesA(kReadOnly, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(kReadOnly), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(kReadOnly));
  EXPECT_EQ(GetFileAttributesA("C:\\Drivers"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(SetFileAttributesA("C:\\Drivers\\none", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, HiddenFileIsReplacedOnlyWithItsAttributes) {
  // Drops the read-only bit and keeps hidden, so that the refusal below can come only from the
  // hidden attribute and not from write access to a read-only file.
  ASSERT_TRUE(SetFileAttributesA(kReadOnly, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(CreateFileA(kReadOnly, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // CREATE_ALWAYS replaces a hidden file only when the caller names the hidden attribute too; the
  // same call with FILE_ATTRIBUTE_NORMAL was denied.
  HANDLE file = CreateFileA(kReadOnly, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST_F(Files, SearchListsMatchesInNameOrderWithDotEntries) {
  // The dot entries match "*.*" but not "*.inf", so code that walks a folder with the broad
  // pattern has to skip them.
  EXPECT_EQ(find_all("C:\\drivers\\tuner\\*.*"),
            (std::vector<std::string>{".", "..", "Driver.INF", "ntrbda2.sys", "readme.txt"}));
  EXPECT_EQ(find_all("C:\\Drivers\\Tuner\\*.inf"), std::vector<std::string>{"Driver.INF"});
  EXPECT_EQ(find_all("C:\\Drivers\\Tuner\\ntrbda?.SYS"), std::vector<std::string>{"ntrbda2.sys"});
  WIN32_FIND_DATAA data;
  // No match in an existing folder is ERROR_FILE_NOT_FOUND, while a missing folder is
  // ERROR_PATH_NOT_FOUND. Both return the same invalid handle, so only the error separates them.
  EXPECT_EQ(FindFirstFileA("C:\\Drivers\\Tuner\\*.cat", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA("C:\\Nowhere\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  // A pattern without wildcards finds just that entry, which gives its attributes and size without
  // opening it. The size is 1 because the content is "r".
  HANDLE search = FindFirstFileA("C:\\Drivers\\Tuner\\readme.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
}

// Look-ups go through an index of each folder; what changes a folder from outside the model, even
// at once after a look-up, is seen by the next one.
TEST_F(Files, LookUpsSeeOutsideChangesAtOnce) {
  winsim::FileSystem& files = machine_->files();
  // The real folder behind the simulated path. Changes made here with std::filesystem bypass the
  // model, so it gets no notice of them.
  const std::filesystem::path host = files.lookup("C:\\Drivers\\Tuner").host;
  // Each round removes what it made, so the first check holds again in the next. Repeating without
  // a pause puts changes very close together, where an index relying on a coarse folder time stamp
  // could miss one.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Asking for the name while it is absent gives the index a chance to hold a negative answer,
    // which the file created next must overturn.
    ASSERT_FALSE(files.exists("C:\\Drivers\\Tuner\\added.txt"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the model reads it.
    std::ofstream(host / "ADDED.txt") << "outside";
    EXPECT_EQ(files.read("C:\\drivers\\tuner\\added.TXT"), std::optional<std::string>("outside"));
    std::filesystem::rename(host / "ADDED.txt", host / "moved.txt");
    EXPECT_FALSE(files.exists("C:\\Drivers\\Tuner\\added.txt"));
    EXPECT_EQ(files.lookup("C:\\Drivers\\Tuner\\MOVED.TXT").host, host / "moved.txt");
    std::filesystem::remove(host / "moved.txt");
    // The same name comes back as a folder, so the kind of the entry has to be fresh and not only
    // its presence.
    std::filesystem::create_directory(host / "added.txt");
    EXPECT_EQ(files.attributes("C:\\Drivers\\Tuner\\added.txt"), std::optional<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    std::filesystem::remove(host / "added.txt");
  }
}

TEST_F(Files, FoldersAreMadeAndRemovedWithWindowsErrors) {
  EXPECT_TRUE(CreateDirectoryA("C:\\Drivers\\New", nullptr));
  EXPECT_FALSE(CreateDirectoryA("C:\\drivers\\NEW", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA("C:\\Missing\\New", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  // Drivers still holds Tuner and New at this point, so it cannot be removed; New is empty and
  // can.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Drivers"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Drivers\\New"));
}

// Lengths count characters without the terminator: "C:\WINDOWS\SysWOW64" has 10 + 1 + 8 = 19.
struct FolderCase {
  const char* label;
  const char* os;
  const char* windows;
  const char* system;
  UINT wow64_length;  // 0: the call fails
  const char* common_appdata;
  const char* program_files;
};
WIN32_CASE_PRINTER(FolderCase)

class SystemFolders : public ::testing::TestWithParam<FolderCase> {};

// On success the directory calls return the length without the terminator, so it must equal strlen
// of the expected path.
TEST_P(SystemFolders, FollowTheEdition) {
  const FolderCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.os).user("Ann").make_current();
  char buffer[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), std::strlen(c.windows));
  EXPECT_STREQ(buffer, c.windows);
  EXPECT_EQ(GetSystemDirectoryA(buffer, MAX_PATH), std::strlen(c.system));
  EXPECT_STREQ(buffer, c.system);
  EXPECT_EQ(GetSystemWow64DirectoryA(buffer, MAX_PATH), c.wow64_length);
  if (!c.wow64_length) {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
  }
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
  EXPECT_STREQ(buffer, c.common_appdata);
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
  EXPECT_STREQ(buffer, c.program_files);
  // For these folders only existence is checked, not spelling: whatever path the call gives must
  // name a folder on the simulated drive.
  for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_SYSTEM, CSIDL_WINDOWS}) {
    ASSERT_EQ(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK) << csidl;
    EXPECT_EQ(GetFileAttributesA(buffer), DWORD(FILE_ATTRIBUTE_DIRECTORY)) << buffer;
  }
}

// The spelling of each path matters, as the comparisons are exact: "system32" on XP but "System32"
// on Vista. The 64-bit editions give the "(x86)" program folder, the one a 32-bit program sees.
INSTANTIATE_TEST_SUITE_P(
    Editions, SystemFolders,
    ::testing::Values(FolderCase{"98", "98", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", 0,
                                 "C:\\WINDOWS\\All Users\\Application Data", "C:\\Program Files"},
                      FolderCase{"2000", "2000", "C:\\WINNT", "C:\\WINNT\\system32", 0,
                                 "C:\\Documents and Settings\\All Users\\Application Data", "C:\\Program Files"},
                      FolderCase{"xp32", "xp32", "C:\\WINDOWS", "C:\\WINDOWS\\system32", 0,
                                 "C:\\Documents and Settings\\All Users\\Application Data", "C:\\Program Files"},
                      FolderCase{"xp64", "xp64", "C:\\WINDOWS", "C:\\WINDOWS\\system32", 19,
                                 "C:\\Documents and Settings\\All Users\\Application Data",
                                 "C:\\Program Files (x86)"},
                      FolderCase{"vista64", "vista64", "C:\\Windows", "C:\\Windows\\System32", 19, "C:\\ProgramData",
                                 "C:\\Program Files (x86)"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(FolderCalls, SmallBufferGetsNeededSizeAndUnknownFolderIsRefused) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  char buffer[4] = "abc";
  // When the buffer is too small the result includes the terminator: "C:\WINDOWS" is 10
  // characters, so 11. A successful call would return 10. The buffer must stay untouched.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 11u);
  EXPECT_STREQ(buffer, "abc");
  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
  machine->files().make_folders("C:\\x");
  // Removes All Users on the host with everything in it, so that a known folder id now leads to a
  // folder that does not exist.
  std::filesystem::remove_all(machine->files().lookup("C:\\Documents and Settings\\All Users").host);
  // S_FALSE means a valid id whose folder is missing. It passes the SUCCEEDED macro, so the exact
  // value is compared. With CSIDL_FLAG_CREATE the call has to make the folder and its removed
  // parent.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_FALSE);
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
            S_OK);
  EXPECT_EQ(GetFileAttributesA(path), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(Wow64, System32IsRedirectedPerThreadUntilDisabled) {
  auto machine = winsim::MachineBuilder("vista64")
                     .file("C:\\Windows\\System32\\drivers\\native.sys", "64")
                     .file("C:\\Windows\\SysWOW64\\drivers\\wow.sys", "32")
                     .file("C:\\Windows\\System32\\drivers\\etc\\hosts", "hosts")
                     .make_current();
  // A system32 path leads to SysWOW64, so the file stored there is found and the one stored in
  // System32 is not. The drivers\etc folder is exempt and still reaches the real System32.
  EXPECT_NE(GetFileAttributesA("C:\\Windows\\system32\\drivers\\wow.sys"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("C:\\Windows\\system32\\drivers\\native.sys"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA("C:\\Windows\\system32\\drivers\\etc\\hosts"), INVALID_FILE_ATTRIBUTES);

  // Receives the earlier redirection state, which must be handed back to the revert call on the
  // same thread.
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_NE(GetFileAttributesA("C:\\Windows\\system32\\drivers\\native.sys"), INVALID_FILE_ATTRIBUTES);
  bool other_thread_redirected = false;
  // A new thread starts with redirection on, even while its creator has it off. The result is read
  // only after join, so the two threads never touch the flag together.
  std::thread([&] {
    other_thread_redirected = GetFileAttributesA("C:\\Windows\\system32\\drivers\\native.sys") ==
                              INVALID_FILE_ATTRIBUTES;
  }).join();
  EXPECT_TRUE(other_thread_redirected);
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  EXPECT_EQ(GetFileAttributesA("C:\\Windows\\system32\\drivers\\native.sys"), INVALID_FILE_ATTRIBUTES);
}

TEST(Wow64, RedirectionCallsFailOn32BitWindows) {
  auto machine = winsim::MachineBuilder("vista32").make_current();
  PVOID old = nullptr;
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
}

}  // namespace

namespace {

// Paths given to the model directly (builders, tools, installers) follow the API's path rule, and
// nothing they name reaches the host outside the machine's drive.
TEST(DriveJail, ModelPathsStayOnTheDrive) {
  // Declared before the machine, so it is destroyed after it.
  Sandbox sandbox;
  const std::filesystem::path folder = sandbox.path() / "machine";
  // The program's folder, C:\Tools, serves as the current folder, so "rel.txt" and "C:drive.txt"
  // both land there.
  auto machine = winsim::MachineBuilder("xp32").at(folder).program("C:\\Tools\\tool.exe").build();
  winsim::FileSystem& files = machine->files();
  struct Case {
    const char* label;
    // A std::string so that a path can carry a zero byte: the case with one passes its length, 18,
    // as otherwise the text would stop at "C:\nul".
    std::string path;
    const char* lands_at;  // nullptr: refused
  } const cases[] = {
      {"dot dots above the root", "C:\\..\\..\\..\\..\\up.txt", "C:\\up.txt"},
      {"slashes hide dot dots", "C:\\a/../../../../../../slash.txt", "C:\\slash.txt"},
      {"relative to the current folder", "rel.txt", "C:\\Tools\\rel.txt"},
      {"relative climbing", "..\\..\\..\\..\\climb.txt", "C:\\climb.txt"},
      {"drive relative", "C:drive.txt", "C:\\Tools\\drive.txt"},
      {"other drive", "D:\\other.txt", nullptr},
      {"network path", "\\\\server\\share\\net.txt", nullptr},
      {"nul inside a part", std::string("C:\\nul\0..\\..\\x.txt", 18), nullptr},
      {"colon inside a part", "C:\\a:b\\stream.txt", nullptr},
      {"control character", "C:\\a\tb.txt", nullptr},
      {"over-long name", "C:\\" + std::string(256, 'n'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.lands_at) {
      // The label is the content, so reading it back at the expected place proves that this very
      // write landed there and not one from an earlier case.
      files.write(c.path, c.label);
      EXPECT_EQ(files.read(c.lands_at), std::optional<std::string>(c.label));
      EXPECT_EQ(files.full_path(c.path), std::optional<std::string>(c.lands_at));
    } else {
      // Calls that would change the drive throw on a refused path, while those that only look
      // report that nothing is there.
      EXPECT_THROW(files.write(c.path, "x"), std::invalid_argument);
      EXPECT_THROW(files.make_folders(c.path), std::invalid_argument);
      EXPECT_FALSE(files.lookup(c.path).exists);
      EXPECT_FALSE(files.read(c.path));
    }
  }
  // Checked after all cases, first for anything beside the machine's folder, then more narrowly
  // for anything beside its drive_c other than the machine's own files.
  EXPECT_EQ(sandbox.EntriesOutside(folder), std::vector<std::string>{});
  EXPECT_EQ(sandbox.EntriesOutside(folder / "drive_c", MachineFolderFiles("machine")),
            std::vector<std::string>{});
}

TEST(DriveJail, SymbolicLinksOnTheDriveAreNotFollowed) {
  Sandbox sandbox;
  const std::filesystem::path folder = sandbox.path() / "machine";
  auto machine = winsim::MachineBuilder("xp32").at(folder).make_current();
  // The link's target lies inside the sandbox but outside the machine, so a write that followed
  // the link would show up there without touching the rest of the host.
  std::filesystem::create_directory(sandbox.path() / "host");
  std::filesystem::create_directory_symlink(sandbox.path() / "host", folder / "drive_c" / "link");

  EXPECT_FALSE(machine->files().exists("C:\\link"));
  // The path is well formed, so this is a runtime_error and not the invalid_argument given for
  // refused spellings.
  EXPECT_THROW(machine->files().write("C:\\link\\x.txt", "x"), std::runtime_error);
  EXPECT_EQ(CreateFileA("C:\\link\\y.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  // Failure results alone would not show that nothing was written, so the target folder is
  // inspected too.
  EXPECT_TRUE(std::filesystem::is_empty(sandbox.path() / "host"));
}

}  // namespace
