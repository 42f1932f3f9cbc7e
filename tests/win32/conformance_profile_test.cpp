// Conformance: the profile calls answer as Windows does. Each case names where Windows' answer comes
// from: a documentation page on learn.microsoft.com, or what Windows was seen to do (the results
// that Wine's conformance tests expect of Windows count as seen).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

using namespace std::string_literals;

// A full path, because the profile calls look for a bare file name in the Windows folder.
constexpr const char* kFile = "C:\\Data\\conformance.ini";

// Shared by the read and the write tests. It makes the folder but no file, as each test writes its
// own starting contents.
class ConformanceProfile : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = winsim::MachineBuilder("xp32").folder("C:\\Data").make_current(); }

  std::shared_ptr<winsim::Machine> machine_;
};

// One read: `section` null lists the section names, `key` null the keys of the section. `expected`
// is the buffer from its start up to and with the terminating zero (two zeros for a list).
enum class Call { String, Section, SectionNames };
// The call decides which fields count: Section ignores key, and SectionNames ignores both section
// and key, so those stay null in the table.
struct ReadCase {
  const char* label;
  const char* windows;
  std::string file;
  Call call;
  const char* section;
  const char* key;
  // Serves both as the real length of the buffer and as the nSize passed, so a truncation case
  // needs nothing more than a small number here.
  DWORD size;
  // The characters copied without the closing null. A list counts the null after each name but not
  // the last one: name1, name2 and name4 give 3 * 6 = 18. A list that is cut gives size - 2.
  DWORD returned;
  // A std::string, built from literals with the s suffix, because the zeros inside a list would
  // end a plain C string at its first name.
  std::string expected;
};
WIN32_CASE_PRINTER(ReadCase)

class ConformanceProfileRead : public ConformanceProfile, public ::testing::WithParamInterface<ReadCase> {};

// Writes the file, makes the one call the case asks for, then checks the count and the buffer
// separately, so that a wrong terminator shows even when the count is right.
TEST_P(ConformanceProfileRead, AnswersAsWindows) {
  const ReadCase& c = GetParam();
  // Written straight to the machine's files and not through a profile call, so lone CRs, blanks
  // and bare lines reach the reader exactly as the case spells them.
  machine_->files().write(kFile, c.file);
  // The filler is not zero, so a terminator that the call fails to write shows up as 0x7F instead
  // of passing by luck.
  std::string buffer(c.size, '\x7F');
  DWORD returned = 0;
  switch (c.call) {
    case Call::String:
      // "dflt" comes back when the key is not found, with a count of 4; the bare line case relies
      // on it.
      returned = GetPrivateProfileStringA(c.section, c.key, "dflt", buffer.data(), c.size, kFile);
      break;
    case Call::Section:
      returned = GetPrivateProfileSectionA(c.section, buffer.data(), c.size, kFile);
      break;
    case Call::SectionNames:
      returned = GetPrivateProfileSectionNamesA(buffer.data(), c.size, kFile);
      break;
  }
  EXPECT_EQ(returned, c.returned) << c.windows;
  // Compares as many bytes as the case expects; what lies behind the terminator is not looked at.
  EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.windows;
}

// Holds the two lines that are easy to confuse: "name2=" is a key with an empty value and is
// listed, while "name3" has no "=" and is not.
const std::string kKeys = "[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n";
// The blanks inside the first brackets must not reach the result. Three names of 8 characters with
// their nulls make 27, which is the count when the list fits.
const std::string kSections = "[ section1 ]\r\n[section2]\r\n[section3]\r\n";

// Copies kKeys and kSections while it is initialized, so both must stay above it. The truncated
// cases fill the buffer exactly: with size 24 the section gives 11 + 7 + 4 = 22 characters,
// cutting name3 to "name", and two nulls; with size 27 the names give 9 + 9 + 7 = 25 and two
// nulls.
const ReadCase kReads[] = {
    // GetPrivateProfileStringA
    {"names ignore case", "GetPrivateProfileString page: names are not case-sensitive", "[Sec]\r\nKey=v\r\n",
     Call::String, "SEC", "key", 16, 1, "v\0"s},
    {"value trimmed", "seen: blanks around key and value are dropped", "[s]\r\n  k  =  v w  \r\n", Call::String, "s",
     "k", 16, 3, "v w\0"s},
    {"quotes stripped", "seen: one pair of surrounding quotes is dropped", "[s]\r\nk=\"q\"\r\n", Call::String, "s",
     "k", 16, 1, "q\0"s},
    {"bare line is no key", "seen: a line without \"=\" is no key; its name gives the default", kKeys,
     Call::String, "s", "name3", 16, 4, "dflt\0"s},
    {"key list leaves out bare lines", "seen: the keys of \"[s]\" are name1, name2, name4", kKeys, Call::String,
     "s", nullptr, 64, 18, "name1\0name2\0name4\0\0"s},
    {"CR line ends", "seen: lines ending in a lone CR read as CR LF lines", "[s]\rk=v\r[t]\rm=w\r", Call::String,
     "t", "m", 16, 1, "w\0"s},
    {"CR file section list", "seen: the sections of a CR file are listed", "[s]\rk=v\r[t]\rm=w\r", Call::String,
     nullptr, nullptr, 16, 4, "s\0t\0\0"s},
    {"empty section name", "seen: \"[]\" is a section whose name is empty", "k=before\r\n[]\r\nk=in empty\r\n",
     Call::String, "", "k", 32, 8, "in empty\0"s},
    {"empty key name", "seen: \"=v\" is a key whose name is empty", "[s]\r\n=no key\r\n", Call::String, "s", "", 16,
     6, "no key\0"s},
    {"string truncated", "GetPrivateProfileString page: truncated to nSize - 1 characters and a null", "[s]\r\nk=abcdef\r\n",
     Call::String, "s", "k", 4, 3, "abc\0"s},
    {"key list truncated", "GetPrivateProfileString page: the list is truncated and ends in two nulls; nSize - 2",
     kKeys, Call::String, "s", nullptr, 9, 7, "name1\0n\0\0"s},
    // GetPrivateProfileSectionA
    {"section keeps bare lines", "seen: the section read lists name3 among its lines",
     "[section1]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n", Call::Section, "section1", nullptr, 100, 35,
     "name1=val1\0name2=\0name3\0name4=val4\0\0"s},
    {"section truncated", "GetPrivateProfileSection page: truncated lines end in two nulls; nSize - 2",
     "[section1]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n", Call::Section, "section1", nullptr, 24, 22,
     "name1=val1\0name2=\0name\0\0"s},
    {"section of a CR file", "seen: a CR file's section lines are read", "[s]\rk=v\rm=w\r", Call::Section, "s",
     nullptr, 32, 8, "k=v\0m=w\0\0"s},
    // GetPrivateProfileSectionNamesA
    {"section names trimmed", "seen: \"[ section1 ]\" is section1", kSections, Call::SectionNames, nullptr, nullptr,
     29, 27, "section1\0section2\0section3\0\0"s},
    {"names truncated", "GetPrivateProfileSectionNames page: truncated list ends in two nulls; nSize - 2", kSections,
     Call::SectionNames, nullptr, nullptr, 27, 25, "section1\0section2\0section\0\0"s},
};
// A label becomes part of the test's name, so it has to stay unique within this table.
INSTANTIATE_TEST_SUITE_P(Reads, ConformanceProfileRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return case_name(info.param.label); });

// One write: the file before and after WritePrivateProfileStringA.
struct WriteCase {
  const char* label;
  const char* windows;
  // The whole file, byte for byte, line ends included.
  std::string before;
  const char* section;
  // Null deletes the whole section, and value is then null as well.
  const char* key;
  // Null deletes the key's line; an empty string would be a value like any other.
  const char* value;
  // Also the whole file, so a case checks the lines that should stay as much as the one that
  // changes.
  std::string after;
};
WIN32_CASE_PRINTER(WriteCase)

class ConformanceProfileWrite : public ConformanceProfile, public ::testing::WithParamInterface<WriteCase> {};

// Starts from given bytes, makes one write and compares the complete result, which catches a
// writer that tidies up other lines on its way.
TEST_P(ConformanceProfileWrite, LeavesTheFileAsWindows) {
  const WriteCase& c = GetParam();
  machine_->files().write(kFile, c.before);
  // Stops the test on failure, since comparing the file after a refused write would only add a
  // second, misleading message.
  ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, kFile)) << GetLastError();
  // Read from the machine and not through a profile call, which would hide blanks, comments and
  // line ends.
  EXPECT_EQ(machine_->files().read(kFile), c.after) << c.windows;
}

// In the bare line case the old line stays and a new one joins it, matching the read table, where
// name3 is no key. In the CR case "n=x" goes after "m=w" and ends in a lone CR, because the file's
// own line ends are used.
const WriteCase kWrites[] = {
    {"other bytes kept", "seen: comments, blank lines and spacing of other lines stay as they were",
     "; head\r\n[s]\r\n  a = 1 \r\n\r\nk=old\r\n[t]\r\n", "s", "k", "new",
     "; head\r\n[s]\r\n  a = 1 \r\n\r\nk=new\r\n[t]\r\n"},
    {"new key after the last entry", "seen: a new key follows the section's last entry, before its blank lines",
     "[s]\r\na=1\r\n\r\n[t]\r\n", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\n"},
    {"bare line is kept by a write", "seen: a line without \"=\" is no key: the write adds one",
     "[s]\r\nname3\r\n", "s", "name3", "v", "[s]\r\nname3\r\nname3=v\r\n"},
    {"CR file stays CR", "seen: a CR file's write lands in its section with its line ends", "[s]\rk=v\r[t]\rm=w\r",
     "t", "n", "x", "[s]\rk=v\r[t]\rm=w\rn=x\r"},
    {"key deleted", "WritePrivateProfileString page: a null lpString deletes the key", "[s]\r\nk=v\r\nm=w\r\n", "s",
     "k", nullptr, "[s]\r\nm=w\r\n"},
    {"section deleted", "WritePrivateProfileString page: a null lpKeyName deletes the section",
     "[s]\r\nk=v\r\n[t]\r\nm=w\r\n", "s", nullptr, nullptr, "[t]\r\nm=w\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Writes, ConformanceProfileWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return case_name(info.param.label); });

}  // namespace
