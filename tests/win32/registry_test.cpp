// Registry rules: case, types, the CurrentControlSet alias, deleting keys with subkeys, read-only
// handles and denied keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "winsim/builder.h"

namespace {

// Checks the registry calls of the simulated machine against the rules that Windows programs
// depend on. SetUp builds a machine with the same few keys before each test and makes it current,
// so the Win32 calls work on it. Through machine_ a test can look at the same registry without a
// handle, which shows where a write really landed. The parameterized fixtures derive from this
// class and run one test body over a table of value types or access rights.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other tests count on these values: Product has exactly two, and the longest data is "Tuner"
    // with its closing null, 6 bytes. BadArgumentsGiveErrorCodes checks both numbers.
    machine_ = winsim::MachineBuilder("xp32")
                   .reg_sz("HKLM\\SOFTWARE\\Vendor\\Product", "Name", "Tuner")
                   .reg_dword("HKLM\\SOFTWARE\\Vendor\\Product", "Count", 7)
                   .reg_key("HKLM\\SYSTEM\\ControlSet001\\Services\\ntrbda2")
                   .deny_key("HKLM\\SOFTWARE\\Locked")
                   .make_current();
  }

  // Every failure reads as "<missing>", be it an absent value, a missing right or data over 256
  // bytes, so use it only where the reason does not matter.
  static std::string query_string(HKEY key, const char* name) {
    char buffer[256] = {};
    DWORD size = sizeof buffer, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
      return "<missing>";
    return buffer;
  }

  std::shared_ptr<winsim::Machine> machine_;
};

TEST_F(Registry, KeyAndValueNamesIgnoreCaseAndKeepIt) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\VENDOR\\product", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(query_string(key, "NAME"), "Tuner");
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The lookup ignored case, but the enumeration gives the name as it was first written.
  EXPECT_STREQ(name, "Name");
  // On input the size is the whole buffer; on output it is the length without the closing null.
  EXPECT_EQ(size, 4u);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
  bool found = false;
  for (DWORD i = 0;; ++i) {
    // The call overwrites size with the length of the name, so it is set again each time;
    // otherwise a short name would leave too little room for the next one.
    size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    found = found || std::strcmp(name, "Vendor") == 0;
  }
  EXPECT_TRUE(found);
  RegCloseKey(key);
}

struct TypedValue {
  // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  DWORD type;
  std::vector<BYTE> data;
};

class RegistryTypes : public Registry, public ::testing::WithParamInterface<TypedValue> {};

TEST_P(RegistryTypes, ValuesKeepTypeAndBytes) {
  const TypedValue& value = GetParam();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "V", 0, value.type, value.data.data(), DWORD(value.data.size())), ERROR_SUCCESS);

  // With no data buffer the call gives just the type and size. The name is written "V" and asked
  // for as "v".
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, value.type);
  EXPECT_EQ(size, value.data.size());
  // A buffer one byte short must fail and still report the full size. The empty value is left out
  // because size - 1 would wrap around to 4294967295.
  if (size > 0) {
    std::vector<BYTE> small(size - 1);
    DWORD small_size = DWORD(small.size());
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, small.data(), &small_size), ERROR_MORE_DATA);
    EXPECT_EQ(small_size, size);
  }
  std::vector<BYTE> data(size);
  ASSERT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(data, value.data);
  RegCloseKey(key);
}

// The zero bytes inside "multi" and "binary" show that data is kept by its length and not cut at
// the first null.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, RegistryTypes,
    ::testing::Values(TypedValue{"sz", REG_SZ, {'a', 'b', 0}}, TypedValue{"expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
                      TypedValue{"multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
                      TypedValue{"dword", REG_DWORD, {1, 2, 3, 4}}, TypedValue{"binary", REG_BINARY, {0, 255, 7}},
                      TypedValue{"empty", REG_BINARY, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Registry, CurrentControlSetIsControlSet001) {
  HKEY key = nullptr;
  // The key already exists under ControlSet001, so this opens it through the alias. The value is
  // then read by the real path, which fails if the alias made a key of its own.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ntrbda2", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD bandwidth = 7;
  ASSERT_EQ(RegSetValueExA(key, "bandwidth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bandwidth), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const winsim::RegValue* value =
      machine_->registry().value("HKLM\\SYSTEM\\ControlSet001\\Services\\ntrbda2", "bandwidth");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->data, winsim::reg_dword_bytes(7));
}

TEST_F(Registry, DeleteKeyFailsWhileSubkeysExist) {
  // The order matters: Vendor cannot go while Product is below it, goes once Product is deleted,
  // and is then not found.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandleOfDeletedKeyReportsIt) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product", 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product"), ERROR_SUCCESS);
  DWORD size = 0;
  // The handle outlives its key. Using it gives ERROR_KEY_DELETED, not a missing value, and it
  // still has to be closed.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

struct AccessCase {
  const char* label;
  REGSAM open_with;
  // Also decides what deleting a value gives, since both need the right to write.
  LONG set_result;
  LONG query_result;
};

class RegistryAccess : public Registry, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(RegistryAccess, HandleRightsDecideWhatItMayDo) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product", 0, GetParam().open_with, &key),
            ERROR_SUCCESS);
  const BYTE data[] = {'x', 0};
  EXPECT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, data, 2), GetParam().set_result);
  // There is no value "Missing", so a handle that may write gets as far as the search and finds
  // nothing; one that may not is refused before that.
  EXPECT_EQ(RegDeleteValueA(key, "Missing"), GetParam().set_result == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND
                                                                                    : ERROR_ACCESS_DENIED);
  DWORD size = 0;
  // Even asking for the size needs the right to read, so a handle opened with KEY_WRITE is refused
  // although it has just set this value.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), GetParam().query_result);
  RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(Rights, RegistryAccess,
                         ::testing::Values(AccessCase{"read", KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
                                           AccessCase{"write", KEY_WRITE, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
                                           AccessCase{"all", KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Registry, DeniedKeyRefusesOpenButStaysVisible) {
  // Starts as something other than null, to show that a refused open clears it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED);
  // The refusal covers keys below the denied one too, and the failed create must leave nothing
  // behind.
  EXPECT_EQ(machine_->registry().open("HKLM\\SOFTWARE\\Locked\\Sub"), nullptr);
}

TEST_F(Registry, BadArgumentsGiveErrorCodes) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A path must not begin with a backslash, and this has an error of its own, unlike a key that is
  // not there.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x4444), "SOFTWARE", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x4444)), ERROR_INVALID_HANDLE);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Too short for either name, "Name" or "Count".
  char name[3];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = sizeof name;
  // Product has two values, so index 5 is past the end; that is reported even though the buffer is
  // too short for a name.
  EXPECT_EQ(RegEnumValueA(key, 5, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  BYTE data[4];
  // A data buffer without a size is refused, because the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  DWORD values = 0, max_data = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, &max_data,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_data, 6u);
  RegCloseKey(key);
}

TEST_F(Registry, CreateReportsDisposition) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Neither New nor Deep exists, so one call creates both levels. The same path in another case
  // then opens the key that is there.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New\\Deep", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\new\\deep", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  HKEY sub = nullptr;
  // The rights come from the open, not from who made the key: a handle with KEY_READ may not
  // create keys below it.
  EXPECT_EQ(RegCreateKeyExA(key, "Below", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST_F(Registry, ClassesRootIsSoftwareClasses) {
  HKEY key = nullptr;
  // Written through HKEY_CLASSES_ROOT, then looked up below HKLM to show that both are one place.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".ts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(machine_->registry().open("HKLM\\SOFTWARE\\Classes\\.ts"), nullptr);
}

// Keys are read by index from where the last read left off; adding and deleting keys between reads
// must not shift what an index gives. Checked against a sorted set of the names.
TEST_F(Registry, EnumerationByIndexFollowsAddedAndDeletedKeys) {
  HKEY parent = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Walk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent,
                            nullptr),
            ERROR_SUCCESS);
  std::set<std::string> names;
  // A failed ASSERT in here leaves only the lambda, not the test. Adding a name that exists opens
  // the key and changes nothing in the set, so both sides stay alike.
  auto add = [&](const std::string& name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    names.insert(name);
  };
  // Starts with 20 keys, K100 to K138 in steps of two, which leaves gaps for later keys to fall
  // between them.
  for (int i = 0; i < 40; i += 2) add("K" + std::to_string(100 + i));
  // The fixed seed gives the same steps on every run, so a failure at a traced step can be
  // repeated.
  std::mt19937 random(7);
  DWORD last = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    // Of the six actions, 0 adds, 1 deletes and the other four read. With no keys left, action 1
    // reads as well.
    const int action = int(random() % 6);
    if (action == 0) {
      // The names run from K100 to K159. With three digits each, the set's text order is also
      // their order by number.
      add("K" + std::to_string(100 + random() % 60));
    } else if (action == 1 && !names.empty()) {
      auto victim = std::next(names.begin(), std::ptrdiff_t(random() % names.size()));
      ASSERT_EQ(RegDeleteKeyA(parent, victim->c_str()), ERROR_SUCCESS);
      names.erase(victim);
    } else {
      // Mostly near the last read, as walks are, sometimes anywhere.
      DWORD index = action == 2 ? DWORD(random() % (names.size() + 2)) : last + DWORD(random() % 3) - 1;
      // A step back from 0 wraps to 4294967295 and is brought to 0 here. Indexes up to two places
      // past the last key are let through, so the end of the list is tested as well.
      if (index > names.size() + 1) index = 0;
      last = index;
      char name[64];
      DWORD size = sizeof name;
      const LSTATUS status = RegEnumKeyExA(parent, index, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (index >= names.size()) {
        EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
      } else {
        ASSERT_EQ(status, ERROR_SUCCESS);
        // Compares with the name at the same place in the sorted set, so a remembered position
        // that an added or deleted key has shifted shows up at once.
        EXPECT_EQ(name, *std::next(names.begin(), std::ptrdiff_t(index)));
      }
    }
  }
  RegCloseKey(parent);
}

TEST_F(Registry, DeletedValueLeavesTheOthersInOrderAndFound) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // Values are listed in the order they were first set, not by name, and the checks below depend
  // on that.
  for (const char* name : {"One", "Two", "Three", "Four"})
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), DWORD(std::strlen(name) + 1)),
              ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "TWO"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Two"), ERROR_FILE_NOT_FOUND);
  // Writes to the existing value "One": the data changes, while its spelling and its first place
  // stay, as the list below shows.
  ASSERT_EQ(RegSetValueExA(key, "one", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_SUCCESS);
  std::vector<std::string> order;
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"One", "Three", "Four"}));
  // The default value has the empty name; it is found like any other and goes like any other.
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8), ERROR_SUCCESS);
  EXPECT_EQ(query_string(key, ""), "default");
  // A null name means the default value, just as the empty name does.
  EXPECT_EQ(query_string(key, nullptr), "default");
  EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
  EXPECT_EQ(query_string(key, ""), "<missing>");
  EXPECT_EQ(query_string(key, "four"), "Four");
  EXPECT_EQ(query_string(key, "ONE"), "1");
  EXPECT_EQ(query_string(key, "Two"), "<missing>");

  // Many values are found through an index of their names, which a deletion must keep right.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Many" + std::to_string(i);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             DWORD(name.size() + 1)),
              ERROR_SUCCESS);
  }
  // Takes a value from before the many, the first and the last of them and one from the middle,
  // partly in another case, so later values move up at several places.
  for (const char* name : {"MANY0", "many39", "Three", "Many20"}) EXPECT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Many20"), ERROR_FILE_NOT_FOUND);
  // Stood right behind the deleted Many20, so a position in the index that was not moved along
  // would give a neighbour's data.
  EXPECT_EQ(query_string(key, "many21"), "Many21");
  EXPECT_EQ(query_string(key, "ONE"), "1");
  EXPECT_EQ(query_string(key, "Many39"), "<missing>");
  char name[64];
  DWORD size = sizeof name;
  // The list began One, Three, Four, Many0, Many1. Without Three and Many0 it is One, Four, Many1,
  // so index 2 gives Many1.
  ASSERT_EQ(RegEnumValueA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Many1");
  RegCloseKey(key);
}

}  // namespace
