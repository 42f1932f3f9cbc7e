// Profile (INI) file rules: case, first match, trimming, quotes, comments, buffer limits, UTF-16 files
// and writes that keep every other byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

const char* const kIni =
    "; a comment line\r\n"
    "Loose=before any section\r\n"
    "[Main]\r\n"
    "Key = Value  \r\n"
    "key=second\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "  ;Hidden=1\r\n"
    "NoEquals\r\n"
    "[main]\r\n"
    "Other=dup\r\n"
    "[ Main2 ]\r\n"
    "Value=[bracket]\r\n"
    "Inner = a=b\r\n";

std::string utf16_file(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  return bytes;
}

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = winsim::MachineBuilder("xp32")
                   .file("C:\\Data\\test.ini", kIni)
                   .file("C:\\WINDOWS\\app.ini", "[S]\r\nK=windows folder\r\n")
                   .file("C:\\Data\\wide.ini", utf16_file(u"[S]\r\nK = V\u00e9\r\nW=\u4e2d\r\n"))
                   .make_current();
  }

  static std::string read(const char* section, const char* key, const char* fallback = "<default>",
                          const char* file = "C:\\Data\\test.ini") {
    char buffer[256];
    GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file);
    return buffer;
  }

  std::string file_bytes(const char* path) { return machine_->files().read(path).value_or("<missing>"); }

  std::shared_ptr<winsim::Machine> machine_;
};

struct ReadCase {
  const char* label;
  const char* section;
  const char* key;
  const char* expected;
};
WIN32_CASE_PRINTER(ReadCase)

class ProfileRead : public Profile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, FindsValueAsWindowsDoes) {
  EXPECT_EQ(read(GetParam().section, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileRead,
    ::testing::Values(ReadCase{"case_and_trim", "MAIN", "KEY", "Value"},
                      ReadCase{"first_key_wins", "Main", "key", "Value"},
                      ReadCase{"double_quotes_stripped", "Main", "Quoted", "  spaced  "},
                      ReadCase{"single_quotes_stripped", "Main", "Single", "x"},
                      ReadCase{"unmatched_quotes_kept", "Main", "Mixed", "\"a'"},
                      ReadCase{"empty_value", "Main", "Empty", ""},
                      ReadCase{"comment_is_no_key", "Main", "Hidden", "<default>"},
                      ReadCase{"comment_text_is_no_key", "Main", ";Hidden", "<default>"},
                      ReadCase{"line_without_equals_is_no_key", "Main", "NoEquals", "<default>"},
                      ReadCase{"first_section_wins", "Main", "Other", "<default>"},
                      ReadCase{"section_name_trimmed", "main2", "Value", "[bracket]"},
                      ReadCase{"value_keeps_later_equals", "Main2", "Inner", "a=b"},
                      ReadCase{"keys_before_sections_ignored", "", "Loose", "<default>"},
                      ReadCase{"missing_section", "Nowhere", "Key", "<default>"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST_F(Profile, DefaultLosesTrailingBlanksAndMissingFileSetsError) {
  char buffer[32];
  SetLastError(0);
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "dflt  ", buffer, sizeof buffer, "C:\\Data\\none.ini"), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", nullptr, buffer, sizeof buffer, "C:\\Data\\none.ini"), 0u);
  EXPECT_STREQ(buffer, "");
}

TEST_F(Profile, PlainFileNameMeansWindowsFolder) {
  EXPECT_EQ(read("S", "K", "", "app.ini"), "windows folder");
}

TEST_F(Profile, SmallBufferTruncatesOneStringToSizeMinusOne) {
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "", buffer, 3, "C:\\Data\\test.ini"), 2u);
  EXPECT_STREQ(buffer, "Va");
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Missing", "abcdef", buffer, 4, "C:\\Data\\test.ini"), 3u);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(Profile, NullSectionListsSectionNamesAndSmallBufferGivesSizeMinusTwo) {
  char buffer[64];
  const std::string expected("Main\0main\0Main2\0\0", 17);
  ASSERT_EQ(GetPrivateProfileStringA(nullptr, "ignored", "", buffer, sizeof buffer, "C:\\Data\\test.ini"), 16u);
  EXPECT_EQ(std::string(buffer, 17), expected);
  ASSERT_EQ(GetPrivateProfileSectionNamesA(buffer, sizeof buffer, "C:\\Data\\test.ini"), 16u);
  EXPECT_EQ(std::string(buffer, 17), expected);

  char small[8];
  EXPECT_EQ(GetPrivateProfileSectionNamesA(small, sizeof small, "C:\\Data\\test.ini"), 6u);
  EXPECT_EQ(std::string(small, 8), std::string("Main\0m\0\0", 8));
}

TEST_F(Profile, NullKeyListsKeysOfFirstSection) {
  char buffer[128];
  const DWORD length = GetPrivateProfileStringA("main", nullptr, "", buffer, sizeof buffer, "C:\\Data\\test.ini");
  const std::string expected("Key\0key\0Quoted\0Single\0Mixed\0Empty\0", 34);
  EXPECT_EQ(std::string(buffer, length), expected);
  EXPECT_EQ(buffer[length], '\0');
}

TEST_F(Profile, SectionReadGivesTrimmedLinesAndSizeMinusTwoWhenSmall) {
  char buffer[256];
  const DWORD length = GetPrivateProfileSectionA("Main2", buffer, sizeof buffer, "C:\\Data\\test.ini");
  EXPECT_EQ(std::string(buffer, length), std::string("Value=[bracket]\0Inner=a=b\0", 26));
  char small[10];
  EXPECT_EQ(GetPrivateProfileSectionA("Main2", small, sizeof small, "C:\\Data\\test.ini"), 8u);
  EXPECT_EQ(std::string(small, 10), std::string("Value=[b\0\0", 10));
  EXPECT_EQ(GetPrivateProfileSectionA("Missing", buffer, sizeof buffer, "C:\\Data\\test.ini"), 0u);
}

TEST_F(Profile, NullOrEmptyBufferIsRefused) {
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "", nullptr, 10, "C:\\Data\\test.ini"), 0u);
  char buffer[4] = "abc";
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "", buffer, 0, "C:\\Data\\test.ini"), 0u);
  EXPECT_STREQ(buffer, "abc");
}

struct IntCase {
  const char* label;
  const char* value;
  INT expected;
};
WIN32_CASE_PRINTER(IntCase)

class ProfileInt : public Profile, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileInt, ReadsLeadingDecimalNumber) {
  const std::string file = std::string("[S]\r\nN=") + GetParam().value + "\r\n";
  machine_->files().write("C:\\Data\\int.ini", file);
  EXPECT_EQ(INT(GetPrivateProfileIntA("S", "N", 42, "C:\\Data\\int.ini")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ProfileInt,
                         ::testing::Values(IntCase{"plain", "12", 12}, IntCase{"negative", "-3", -3},
                                           IntCase{"trailing_text", "7abc", 7}, IntCase{"no_digits", "abc", 0},
                                           IntCase{"empty_gives_default", "", 42},
                                           IntCase{"quoted", "\"5\"", 5}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST_F(Profile, IntOfMissingKeyIsDefault) {
  EXPECT_EQ(GetPrivateProfileIntA("Main", "Nothing", 9, "C:\\Data\\test.ini"), 9u);
}

TEST_F(Profile, Utf16FileReadsAndKeepsItsEncodingOnWrite) {
  EXPECT_EQ(read("s", "k", "", "C:\\Data\\wide.ini"), "V\xE9");
  EXPECT_EQ(read("S", "W", "", "C:\\Data\\wide.ini"), "?");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "New", "1", "C:\\Data\\wide.ini"));
  EXPECT_EQ(file_bytes("C:\\Data\\wide.ini"), utf16_file(u"[S]\r\nK = V\u00e9\r\nW=\u4e2d\r\nNew=1\r\n"));
}

struct WriteCase {
  const char* label;
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};
WIN32_CASE_PRINTER(WriteCase)

class ProfileWrite : public Profile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOneLineAndKeepsTheRest) {
  const WriteCase& c = GetParam();
  if (c.before) machine_->files().write("C:\\Data\\w.ini", c.before);
  ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, "C:\\Data\\w.ini"));
  EXPECT_EQ(file_bytes("C:\\Data\\w.ini"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ProfileWrite,
    ::testing::Values(
        WriteCase{"change_value", "[A]\r\nk=1\r\n; c\r\n[B]\nx=2", "a", "K", "9", "[A]\r\nk=9\r\n; c\r\n[B]\nx=2"},
        WriteCase{"change_keeps_key_spelling", "[A]\r\n  Key = 1  \r\n", "A", "KEY", "2", "[A]\r\nKey=2\r\n"},
        WriteCase{"add_after_last_entry", "[A]\r\nk=1\r\n\r\n[B]\r\n", "A", "n", "2",
                  "[A]\r\nk=1\r\nn=2\r\n\r\n[B]\r\n"},
        WriteCase{"new_section_at_end", "[A]\r\nk=1", "N", "x", "y", "[A]\r\nk=1\r\n[N]\r\nx=y\r\n"},
        WriteCase{"lf_file_stays_lf", "[A]\nk=1\n", "B", "x", "y", "[A]\nk=1\n[B]\nx=y\n"},
        WriteCase{"delete_key", "[A]\r\nk=1\r\nm=2\r\n", "A", "k", nullptr, "[A]\r\nm=2\r\n"},
        WriteCase{"delete_section", "[A]\r\nk=1\r\n[B]\r\nm=2\r\n", "a", nullptr, nullptr, "[B]\r\nm=2\r\n"},
        WriteCase{"bracket_value_keeps_section", "[A]\r\nv=]x[\r\nk=1\r\n", "A", "k", "2",
                  "[A]\r\nv=]x[\r\nk=2\r\n"},
        WriteCase{"new_file", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST_F(Profile, WriteRefusesMissingFolderAndReadOnlyFile) {
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\Nowhere\\x.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(read("Main", "Key"), "Value");
  machine_->files().set_attributes("C:\\Data\\test.ini", FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "v", "C:\\Data\\test.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(file_bytes("C:\\Data\\test.ini"), kIni);
}

TEST_F(Profile, WriteSequenceLeavesTheBytesOfEachWriteAndReadsFollowIt) {
  const char* file = "C:\\Data\\seq.ini";
  machine_->files().write(file, "; head\r\n[A]\r\nk=1\r\nlong=abcdef\r\n\r\n[B]\r\nx=1\r\n[C]\r\nc=1");
  EXPECT_EQ(read("C", "c", "", file), "1");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } writes[] = {
      {"A", "k", "100"},              // longer: the rest of the file moves
      {"A", "long", "x"},             // shorter: the file gets shorter
      {"A", "new", "n"},              // into the first section, before its blank line
      {"C", "d", "2"},                // after a last line without a line end
      {"B", nullptr, nullptr},        // a section goes
      {"A", "k", nullptr},            // a key goes
      {"A", "split", "v\r\nz=3"},   // a value with a line break reads as two lines
      {"A", "[h", "x]"},              // a key that makes a header line
  };
  for (const auto& w : writes) ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, file));
  EXPECT_EQ(file_bytes(file),
            "; head\r\n[A]\r\nlong=x\r\nnew=n\r\nsplit=v\r\nz=3\r\n[h=x]\r\n\r\n[C]\r\nc=1\r\nd=2\r\n");
  EXPECT_EQ(read("A", "z", "", file), "3");
  EXPECT_EQ(read("A", "long", "", file), "x");
  EXPECT_EQ(read("A", "k", "<gone>", file), "<gone>");
  EXPECT_EQ(read("h=x", "ignored", "<none>", file), "<none>");
  EXPECT_EQ(read("C", "d", "", file), "2");
  char names[64];
  const DWORD length = GetPrivateProfileSectionNamesA(names, sizeof names, file);
  EXPECT_EQ(std::string(names, length), std::string("A\0h=x\0C\0", 8));
}

// A value written as it stands leaves the file as it is, its times included; a change of the same
// size rewrites its own line, the others whatever follows them.
TEST_F(Profile, UnchangedValuesLeaveTheFileAndOtherWritesKeepItWhole) {
  const char* file = "C:\\Data\\same.ini";
  machine_->files().write(file, "[A]\r\nk = 1 \r\nm=22\r\n[B]\r\nx=333\r\n");
  const std::filesystem::path host = machine_->files().lookup(file).host;
  auto changed_at = [&] {
    struct stat status {};
    ::stat(host.c_str(), &status);
    return std::pair(status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
  };
  const auto before = changed_at();
  ASSERT_TRUE(WritePrivateProfileStringA("a", "K", "1", file));
  ASSERT_TRUE(WritePrivateProfileStringA("B", "x", "333", file));
  EXPECT_EQ(changed_at(), before);
  EXPECT_EQ(file_bytes(file), "[A]\r\nk = 1 \r\nm=22\r\n[B]\r\nx=333\r\n");

  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } writes[] = {
      {"B", "x", "444", "[A]\r\nk = 1 \r\nm=22\r\n[B]\r\nx=444\r\n"},
      {"A", "m", "55", "[A]\r\nk = 1 \r\nm=55\r\n[B]\r\nx=444\r\n"},
      {"A", "k", "2", "[A]\r\nk=2\r\nm=55\r\n[B]\r\nx=444\r\n"},
      {"A", "m", "6", "[A]\r\nk=2\r\nm=6\r\n[B]\r\nx=444\r\n"},
      {"B", "x", "7", "[A]\r\nk=2\r\nm=6\r\n[B]\r\nx=7\r\n"},
      {"A", "k", "8", "[A]\r\nk=8\r\nm=6\r\n[B]\r\nx=7\r\n"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(std::string(w.key) + "=" + w.value);
    ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, file));
    EXPECT_EQ(file_bytes(file), w.after);
  }
}

TEST_F(Profile, FileReplacedFromOutsideAfterAWriteIsReadAgain) {
  const char* file = "C:\\Data\\replaced.ini";
  machine_->files().write(file, "[S]\r\nK=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "5", file));
  ASSERT_EQ(read("S", "K", "", file), "5");
  const std::filesystem::path folder = machine_->files().drive_c() / "Data";
  std::ofstream(folder / "new.ini", std::ios::binary) << "[S]\r\nK=7\r\n";
  std::filesystem::rename(folder / "new.ini", folder / "replaced.ini");
  EXPECT_EQ(read("S", "K", "", file), "7");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "8", file));
  EXPECT_EQ(file_bytes(file), "[S]\r\nK=8\r\n");
}

TEST_F(Profile, ManyFilesWrittenInTurnKeepTheirOwnValues) {
  auto name = [](int i) { return "C:\\Data\\many" + std::to_string(i) + ".ini"; };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(WritePrivateProfileStringA("S", ("K" + std::to_string(round)).c_str(), std::to_string(i).c_str(),
                                             name(i).c_str()));
  for (int i = 0; i < 40; ++i) {
    const std::string value = std::to_string(i);
    EXPECT_EQ(file_bytes(name(i).c_str()), "[S]\r\nK0=" + value + "\r\nK1=" + value + "\r\n");
  }
}

// Each way the file can change after a read or a write: the next read and write see the new contents.
struct ChangeCase {
  const char* label;
  std::function<void(winsim::Machine&)> change;  // "[S]\r\nK=1\r\n" becomes "[S]\r\nK=2\r\n" or goes
  const char* read_after;
  const char* bytes_after_write;
};
WIN32_CASE_PRINTER(ChangeCase)

class ProfileFileChanged : public Profile, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ProfileFileChanged, NextCallsSeeTheChange) {
  const char* file = "C:\\Data\\changed.ini";
  for (const bool after_write : {false, true}) {
    SCOPED_TRACE(after_write ? "after a write" : "after a read");
    machine_->files().write(file, "[S]\r\nK=1\r\n");
    if (after_write) {
      ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "1", file));
    } else {
      ASSERT_EQ(read("S", "K", "", file), "1");
    }
    GetParam().change(*machine_);
    EXPECT_EQ(read("S", "K", "<none>", file), GetParam().read_after);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "N", "v", file));
    EXPECT_EQ(file_bytes(file), GetParam().bytes_after_write);
  }
}

void write_through_handle(const char* bytes) {
  HANDLE handle = CreateFileA("C:\\Data\\changed.ini", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(handle, bytes, DWORD(std::strlen(bytes)), &written, nullptr));
  CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProfileFileChanged,
    ::testing::Values(
        ChangeCase{"model_write_same_size",
                   [](winsim::Machine& m) { m.files().write("C:\\Data\\changed.ini", "[S]\r\nK=2\r\n"); }, "2",
                   "[S]\r\nK=2\r\nN=v\r\n"},
        ChangeCase{"handle_write_same_size", [](winsim::Machine&) { write_through_handle("[S]\r\nK=2\r\n"); }, "2",
                   "[S]\r\nK=2\r\nN=v\r\n"},
        ChangeCase{"another_process_on_the_folder",
                   [](winsim::Machine& m) {
                     std::ofstream(m.files().drive_c() / "Data" / "changed.ini", std::ios::binary) << "[S]\nK=22\n";
                   },
                   "22", "[S]\nK=22\nN=v\n"},
        ChangeCase{"another_process_later_same_size",
                   [](winsim::Machine& m) {
                     const std::filesystem::path host = m.files().drive_c() / "Data" / "changed.ini";
                     std::ofstream(host, std::ios::binary) << "[S]\r\nK=2\r\n";
                     std::filesystem::last_write_time(host, std::filesystem::file_time_type::clock::now() +
                                                                std::chrono::seconds(1));
                   },
                   "2", "[S]\r\nK=2\r\nN=v\r\n"},
        ChangeCase{"replaced_by_a_move",
                   [](winsim::Machine& m) {
                     m.files().write("C:\\Data\\other.ini", "[S]\r\nK=2\r\n");
                     MoveFileExA("C:\\Data\\other.ini", "C:\\Data\\changed.ini", MOVEFILE_REPLACE_EXISTING);
                   },
                   "2", "[S]\r\nK=2\r\nN=v\r\n"},
        ChangeCase{"deleted", [](winsim::Machine&) { DeleteFileA("C:\\Data\\changed.ini"); }, "<none>",
                   "[S]\r\nN=v\r\n"}),
    [](const auto& info) { return case_name(info.param.label); });

}  // namespace
