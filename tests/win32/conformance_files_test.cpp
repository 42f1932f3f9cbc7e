// Conformance: the file calls answer as Windows does (cases as conformance_support.h describes).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "conformance_support.h"
#include "winsim/builder.h"

namespace {

// A folder whose full path has 208 characters: a name of 50 more makes a path of MAX_PATH - 1.
const std::string kDeep = "C:\\Data\\" + std::string(200, 'd');

// Reads the last error itself, so a caller must use it before making any other Win32 call. It
// gives the error on success too, because some successes carry one: OPEN_ALWAYS on an existing
// file reads "done, error 183".
std::string result(bool done) { return (done ? "done, error " : "failed, error ") + std::to_string(GetLastError()); }

// Opens with share mode 0 and gives the outcome as text. The handle is closed before returning, so
// a case can create a file here and then look at it through attributes or file_size without a
// sharing violation.
std::string open_file(const std::string& path, DWORD access, DWORD disposition, DWORD attributes = 0) {
  // Without this, a success that sets no error would show whatever an earlier call had left
  // behind.
  SetLastError(0);
  HANDLE file = CreateFileA(path.c_str(), access, 0, nullptr, disposition, attributes, nullptr);
  // The text is made before CloseHandle, which may change the last error.
  const std::string text = result(file != INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return text;
}

// Gives the attribute bits as one decimal number: 16 is FILE_ATTRIBUTE_DIRECTORY, 32 is
// FILE_ATTRIBUTE_ARCHIVE.
std::string attributes(const std::string& path) {
  SetLastError(0);
  const DWORD found = GetFileAttributesA(path.c_str());
  return found == INVALID_FILE_ATTRIBUTES ? result(false) : "attributes " + std::to_string(found);
}

// The last error is not cleared first, since it is read only after a failed open, which sets it.
std::string file_size(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return result(false);
  // The null argument drops the high half of the size, which files of a few bytes do not need.
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  return "size " + std::to_string(size);
}

// gtest builds a new fixture for each case, so a case that empties a.txt or creates a file cannot
// change what another case sees.
class ConformanceFiles : public ::testing::TestWithParam<ConformanceCase> {
 protected:
  // The calls in the cases name no machine, so this one must be made current before act runs.
  // kDeep has to exist as a folder, or the path length cases would meet a missing parent instead
  // of the limit.
  void SetUp() override {
    machine_ = winsim::MachineBuilder("xp32")
                   .file("C:\\Data\\a.txt", "abc")
                   .file("C:\\Data\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN)
                   .folder(kDeep)
                   .make_current();
  }

  std::shared_ptr<winsim::Machine> machine_;
};

// The case's calls run here, after SetUp, and not when the table is built.
TEST_P(ConformanceFiles, AnswersAsWindows) { EXPECT_EQ(GetParam().act(), GetParam().expected) << GetParam().windows; }

// The length cases sit on both sides of the limit: 208 + 1 + 50 = 259 characters leave room for
// the null within MAX_PATH (260), while a name of 51 makes 260 and fails with 206.
const ConformanceCase kCases[] = {
    // Paths
    {"trailing dot of a file name dropped", "File path formats (.NET) page: trailing periods and spaces are removed",
     [] { return file_size("C:\\Data\\a.txt."); }, "size 3"},
    {"trailing dots and spaces dropped", "File path formats (.NET) page: trailing periods and spaces are removed",
     [] { return file_size("C:\\Data\\a.txt . ."); }, "size 3"},
    {"file made without its trailing dot", "Naming Files page: a name does not end in a space or a period",
     [] {
       // The outcome of this call is dropped; finding the name without its dot proves the create.
       // No attributes were asked for, yet a new file carries the archive bit, hence 32.
       open_file("C:\\Data\\new.txt.", GENERIC_WRITE, CREATE_NEW);
       return attributes("C:\\Data\\new.txt");
     },
     "attributes 32"},
    {"trailing backslash after a file name", "seen: ERROR_INVALID_NAME",
     [] { return open_file("C:\\Data\\a.txt\\", GENERIC_READ, OPEN_EXISTING); }, "failed, error 123"},
    {"attributes with a trailing backslash after a file name", "seen: ERROR_INVALID_NAME",
     [] { return attributes("C:\\Data\\a.txt\\"); }, "failed, error 123"},
    {"trailing backslash after a folder name", "seen: a folder may end in a backslash",
     [] { return attributes("C:\\Data\\"); }, "attributes 16"},
    {"path of MAX_PATH - 1 characters", "Maximum Path Length Limitation page: MAX_PATH with its null",
     [] { return open_file(kDeep + "\\" + std::string(50, 'f'), GENERIC_WRITE, CREATE_NEW); }, "done, error 0"},
    {"path of MAX_PATH characters", "Maximum Path Length Limitation page; seen: ERROR_FILENAME_EXCED_RANGE",
     [] { return open_file(kDeep + "\\" + std::string(51, 'f'), GENERIC_WRITE, CREATE_NEW); }, "failed, error 206"},
    {"long path with the verbatim prefix", "Maximum Path Length Limitation page: \"\\\\?\\\" lifts the limit",
     [] { return open_file("\\\\?\\" + kDeep + "\\" + std::string(51, 'f'), GENERIC_WRITE, CREATE_NEW); },
     "done, error 0"},
    // CreateFileA
    {"TRUNCATE_EXISTING without write access", "CreateFile page: TRUNCATE_EXISTING needs GENERIC_WRITE",
     [] { return open_file("C:\\Data\\a.txt", GENERIC_READ, TRUNCATE_EXISTING); }, "failed, error 87"},
    {"TRUNCATE_EXISTING of a missing file", "CreateFile page: ERROR_FILE_NOT_FOUND",
     [] { return open_file("C:\\Data\\none.txt", GENERIC_WRITE, TRUNCATE_EXISTING); }, "failed, error 2"},
    {"TRUNCATE_EXISTING empties the file", "CreateFile page: truncated to zero bytes",
     [] {
       // The first handle is closed before the size is read through a second one; 0 instead of the
       // 3 bytes of "abc" shows the truncation.
       open_file("C:\\Data\\a.txt", GENERIC_WRITE, TRUNCATE_EXISTING);
       return file_size("C:\\Data\\a.txt");
     },
     "size 0"},
    {"CREATE_ALWAYS of a hidden file without its attribute", "CreateFile page: ERROR_ACCESS_DENIED",
     [] { return open_file("C:\\Data\\hidden.txt", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL); },
     "failed, error 5"},
    {"CREATE_ALWAYS of a hidden file with its attribute", "CreateFile page: ERROR_ALREADY_EXISTS",
     [] { return open_file("C:\\Data\\hidden.txt", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN); },
     "done, error 183"},
    {"CREATE_NEW of an existing file", "CreateFile page: ERROR_FILE_EXISTS",
     [] { return open_file("C:\\Data\\a.txt", GENERIC_WRITE, CREATE_NEW); }, "failed, error 80"},
    {"OPEN_ALWAYS of an existing file", "CreateFile page: ERROR_ALREADY_EXISTS",
     [] { return open_file("C:\\Data\\a.txt", GENERIC_READ, OPEN_ALWAYS); }, "done, error 183"},
    {"file in a missing folder", "seen: ERROR_PATH_NOT_FOUND",
     [] { return open_file("C:\\Nowhere\\a.txt", GENERIC_READ, OPEN_EXISTING); }, "failed, error 3"},
};
// gtest wants unique test names without spaces, so the labels go through case_name; two labels
// that give the same name would clash.
INSTANTIATE_TEST_SUITE_P(Calls, ConformanceFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param.label); });

}  // namespace
