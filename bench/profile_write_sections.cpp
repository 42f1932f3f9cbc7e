// Writes into a 2,000-product drvInstall.ini (about 20 MB) through WritePrivateProfileStringA:
// 422 writes of new values of the same size into the first product's section against the same
// writes into the last one, and 422 writes that make the values longer into the first section
// against configparser writing the whole file once per write.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "BenchReport.h"
#include "ProductIniData.h"

namespace {

constexpr int kProducts = 2'000;
constexpr int kWrites = 422;

struct Write {
  std::string key;
  std::string value;
};

std::string read(const std::string& section, const char* key) {
  std::vector<char> buffer(65536);
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key, "", buffer.data(), DWORD(buffer.size()),
                                                bench::kDrvInstallIni);
  return std::string(buffer.data(), length);
}

// kWrites writes over the section's keys in turn; `change` gives each its new value.
template <class Change>
std::vector<Write> writes_for(const std::string& section, Change change) {
  std::vector<std::string> keys;
  const std::string names = read(section, nullptr);
  for (size_t start = 0; start < names.size();) {
    const size_t end = names.find('\0', start);
    keys.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  std::vector<Write> writes;
  for (int i = 0; i < kWrites; ++i) {
    const std::string& key = keys[size_t(i) % keys.size()];
    writes.push_back({key, change(read(section, key.c_str()), i)});
  }
  return writes;
}

// A value of the same size: its last character changed.
std::string same_size(std::string value, int) {
  if (value.empty()) return value;
  char& last = value.back();
  last = last == '0' ? '1' : last == 'x' ? 'y' : '0';
  return value;
}

std::string longer(const std::string& value, int write) { return value + "." + std::to_string(write); }

double time_writes(const std::string& section, const std::vector<Write>& writes) {
  return bench::best_seconds(1, [&] {
    for (const Write& write : writes)
      if (!WritePrivateProfileStringA(section.c_str(), write.key.c_str(), write.value.c_str(), bench::kDrvInstallIni))
        throw std::runtime_error("a write failed");
  });
}

void check(const std::string& section, const std::vector<Write>& writes) {
  for (size_t i = writes.size() - 60; i < writes.size(); ++i)
    if (read(section, writes[i].key.c_str()) != writes[i].value) throw std::runtime_error("a write was lost");
}

}  // namespace

int main() {
  try {
    bench::run_on_one_core();
    auto machine = bench::tool_machine();
    machine->files().write(bench::kDrvInstallIni, bench::drv_install_ini(kProducts));
    const std::string first = bench::product_section(1);
    const std::string last = bench::product_section(kProducts);

    const std::vector<Write> first_writes = writes_for(first, same_size);
    const std::vector<Write> last_writes = writes_for(last, same_size);
    const double into_first = time_writes(first, first_writes);
    const double into_last = time_writes(last, last_writes);
    check(first, first_writes);
    check(last, last_writes);
    bool met = bench::compare("422 same-size writes, first of 2,000 sections", into_first, "last section", into_last,
                              2.0);

    const std::vector<Write> longer_writes = writes_for(first, longer);
    const double growing = time_writes(first, longer_writes);
    check(first, longer_writes);
    const std::string host = machine->files().lookup(bench::kDrvInstallIni).host.string();
    const double one_write = bench::reference_seconds(bench::reference_script("profile_ini.py") + " write 3 '" + host +
                                                      "' '" + host + ".reference'");
    met &= bench::compare("422 longer values, first of 2,000 sections", growing, "configparser x422", one_write * kWrites,
                          2.0);
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_profile_write_sections: %s\n", error.what());
    return 1;
  }
}
