// Conformance: the registry calls answer as Windows does (cases as conformance_support.h describes);
// a case works on HKLM\SOFTWARE\Conformance.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "conformance_support.h"
#include "winsim/builder.h"

namespace {

// Carries no root, because the API calls pass HKEY_LOCAL_MACHINE separately; SetUp puts "HKLM\" in
// front for the builder.
constexpr const char* kKey = "SOFTWARE\\Conformance";

// Gives null when the open fails and drops the error, so the case then reports what the next call
// makes of a null handle. The caller closes the key.
HKEY open_key(const char* path = kKey) {
  HKEY key = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key);
  return key;
}

// Takes the error as an argument because registry calls return it directly and do not report it
// through GetLastError.
std::string result(LONG error) { return "error " + std::to_string(error); }

// Sets a value of `size` bytes, then asks for its size and reads it into a buffer of `buffer` bytes.
std::string set_then_query(DWORD type, const std::string& bytes, DWORD size, DWORD buffer) {
  // SetUp has already put a binary "v" here; the write below replaces both its type and its data.
  HKEY key = open_key();
  // The size is passed on its own, apart from the length of bytes, so a case decides whether the
  // closing zero is counted: "abc" with 3 leaves it out.
  RegSetValueExA(key, "v", 0, type, reinterpret_cast<const BYTE*>(bytes.data()), size);
  DWORD needed = 0;
  // With no data buffer the call just tells the size, which shows whether a zero was added: 3
  // bytes of REG_SZ read back as 4.
  RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &needed);
  std::string data(buffer, 'x');
  // Goes in as the room in the buffer and comes out as the bytes copied or, with ERROR_MORE_DATA,
  // as the bytes needed.
  DWORD got = buffer;
  const LONG error = RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &got);
  RegCloseKey(key);
  // The data is shown on success alone. "abc" set without its zero and read into 3 bytes gives
  // "size 4, error 234, told 4"; read into 16 it gives the four bytes, zero included.
  return "size " + std::to_string(needed) + ", " + result(error) + ", " +
         (error == ERROR_SUCCESS ? "data " + data.substr(0, got) : "told " + std::to_string(got));
}

// Enumerates the only value of a key with a name buffer of `name_size` and a data buffer of `data_size`.
std::string enumerate(DWORD name_size, DWORD data_size) {
  // SetUp makes this key empty, so the value set next is the one at index 0.
  HKEY key = open_key("SOFTWARE\\Enum");
  // 7 bytes are "foobar" and its zero, the data count that the cases expect even when the buffer
  // is too small.
  RegSetValueExA(key, "Test", 0, REG_SZ, reinterpret_cast<const BYTE*>("foobar"), 7);
  // The filler shows whether the call touched the name: on overflow all ten letters must still be
  // there. The array has 20 bytes, so name_size and data_size may not exceed 20.
  char name[20] = "xxxxxxxxxx";
  BYTE data[20] = "xxxxxxxxxx";
  // 1234 is none of the registry's value types, so "type 1" in the result proves that the call set
  // it even when it failed.
  DWORD name_count = name_size, data_count = data_size, type = 1234;
  const LONG error = RegEnumValueA(key, 0, name, &name_count, nullptr, &type, data, &data_count);
  RegCloseKey(key);
  // With room for 2 and 2 the name count stays at 2 while the data count becomes 7: the overflow
  // tells the size needed for the data but not for the name.
  return result(error) + ", name count " + std::to_string(name_count) + ", data count " + std::to_string(data_count) +
         ", type " + std::to_string(type) + ", name " + name;
}

// Deletes the key through its own handle, then calls `use` on that handle.
std::string delete_then(const std::function<LONG(HKEY)>& use) {
  // The key stays open until use has returned; closing it earlier would test a closed handle and
  // not the handle of a deleted key.
  HKEY key = open_key();
  // The outcome is part of the text, so a delete that fails cannot pass for one that worked.
  const LONG deleted = RegDeleteKeyA(key, "");
  const LONG used = use(key);
  RegCloseKey(key);
  return "delete " + result(deleted) + ", then " + result(used);
}

// Deletes the key by its path while a handle is open, then calls `use` on the handle.
std::string deleted_elsewhere_then(const std::function<LONG(HKEY)>& use) {
  // Opened before the delete, since afterwards the path no longer leads to the key.
  HKEY key = open_key();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  const LONG used = use(key);
  RegCloseKey(key);
  return result(used);
}

// Writes a new name, so it does not depend on the "v" that SetUp made.
LONG set_value(HKEY key) { return RegSetValueExA(key, "n", 0, REG_BINARY, reinterpret_cast<const BYTE*>("1"), 1); }
LONG create_subkey(HKEY key) {
  HKEY sub = nullptr;
  const LONG error = RegCreateKeyExA(key, "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  // A sub key is opened only if the create succeeds, which the deleted key cases expect not to
  // happen.
  if (sub) RegCloseKey(sub);
  return error;
}
// Asks for "v", which SetUp made, so an error comes from the deleted key and not from a value that
// was never there.
LONG query_value(HKEY key) {
  DWORD size = 0;
  return RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size);
}
// Ignores the handle and opens by path, but keeps the signature that delete_then takes. Error 2
// then shows that the key itself is gone, not just its handle.
LONG reopen(HKEY) {
  HKEY again = nullptr;
  const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &again);
  if (again) RegCloseKey(again);
  return error;
}

class ConformanceRegistry : public ::testing::TestWithParam<ConformanceCase> {
 protected:
  // Child is there so that deleting Tree\Full is refused with error 5. The machine is new for each
  // case, so deletes do not reach the next one.
  void SetUp() override {
    machine_ = winsim::MachineBuilder("xp32")
                   .reg_binary(std::string("HKLM\\") + kKey, "v", {1})
                   .reg_key("HKLM\\SOFTWARE\\Tree\\Full\\Child")
                   .reg_key("HKLM\\SOFTWARE\\Enum")
                   .make_current();
  }

  std::shared_ptr<winsim::Machine> machine_;
};

TEST_P(ConformanceRegistry, AnswersAsWindows) { EXPECT_EQ(GetParam().act(), GetParam().expected) << GetParam().windows; }

// Made by count because appending the literal "\0" would add nothing. It must stay above kCases,
// whose expected texts use it while they are initialized.
const std::string kZero(1, '\0');

// The REG_MULTI_SZ case shows that one zero is added and not two: the 3 bytes a, zero, b are
// stored as 4.
const ConformanceCase kCases[] = {
    // RegSetValueExA and RegQueryValueExA
    {"REG_SZ without its zero gets one", "seen: a string set one byte short reads back with its zero",
     [] { return set_then_query(REG_SZ, "abc", 3, 16); }, "size 4, error 0, data abc" + kZero},
    {"REG_SZ buffer one byte short", "RegQueryValueEx page: ERROR_MORE_DATA and the size needed",
     [] { return set_then_query(REG_SZ, "abc", 3, 3); }, "size 4, error 234, told 4"},
    {"REG_MULTI_SZ without its last zero gets one", "seen: the string types get their zero",
     [] { return set_then_query(REG_MULTI_SZ, std::string("a\0b", 3), 3, 16); },
     "size 4, error 0, data a" + kZero + "b" + kZero},
    {"REG_SZ with its zero kept", "RegSetValueEx page: cbData includes the terminating null",
     [] { return set_then_query(REG_SZ, std::string("abc\0", 4), 4, 16); }, "size 4, error 0, data abc" + kZero},
    {"zero-byte REG_SZ stays empty", "seen: a REG_SZ of zero bytes reads back as zero bytes",
     [] { return set_then_query(REG_SZ, "", 0, 16); }, "size 0, error 0, data "},
    {"REG_BINARY kept as given", "RegSetValueEx page: the data is stored as given",
     [] { return set_then_query(REG_BINARY, "abc", 3, 16); }, "size 3, error 0, data abc"},
    // RegEnumValueA
    {"enum overflow of name and data", "seen: ERROR_MORE_DATA sets the type and the data size, keeps the rest",
     [] { return enumerate(2, 2); }, "error 234, name count 2, data count 7, type 1, name xxxxxxxxxx"},
    {"enum overflow of data", "seen: ERROR_MORE_DATA sets the type and the data size",
     [] { return enumerate(20, 2); }, "error 234, name count 20, data count 7, type 1, name xxxxxxxxxx"},
    {"enum fits", "RegEnumValue page: the name's length without its null",
     [] { return enumerate(20, 20); }, "error 0, name count 4, data count 7, type 1, name Test"},
    // RegDeleteKeyA
    {"empty subkey deletes the handle's key", "seen: RegDeleteKey(hKey, \"\") deletes hKey's own key",
     [] { return delete_then(reopen); }, "delete error 0, then error 2"},
    {"key with subkeys is kept", "RegDeleteKey page: the key must not have subkeys",
     [] { return result(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Full")); }, "error 5"},
    {"missing key", "seen: ERROR_FILE_NOT_FOUND",
     [] { return result(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Conformance\\None")); }, "error 2"},
    // A deleted key's handle
    {"deleted key takes no value", "seen: ERROR_KEY_DELETED on the handle of a deleted key",
     [] { return delete_then(set_value); }, "delete error 0, then error 1018"},
    {"deleted key takes no subkey", "seen: ERROR_KEY_DELETED on the handle of a deleted key",
     [] { return delete_then(create_subkey); }, "delete error 0, then error 1018"},
    {"deleted key gives no value", "seen: ERROR_KEY_DELETED on the handle of a deleted key",
     [] { return delete_then(query_value); }, "delete error 0, then error 1018"},
    {"key deleted by path takes no value", "seen: ERROR_KEY_DELETED on every handle of the key",
     [] { return deleted_elsewhere_then(set_value); }, "error 1018"},
};
// The labels hold spaces and punctuation that gtest does not take in a test name, hence case_name.
INSTANTIATE_TEST_SUITE_P(Calls, ConformanceRegistry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param.label); });

}  // namespace
