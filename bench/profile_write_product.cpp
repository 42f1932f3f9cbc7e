// A per-product settings INI ("[__info]" and the product's section, 482 keys) written through the
// profile calls as the install tool saves a product (TIniFile), against configparser writing the
// same sections and values. Each round writes a new file; a round takes about a millisecond, so both
// sides take the best of many rounds to see past a noisy moment of the machine.
#include <cstdio>
#include <string>

#include <vcl/IniFiles.h>

#include "BenchReport.h"
#include "HwSettingIO.h"
#include "ProductIniData.h"

int main() {
  bench::run_on_one_core();
  constexpr int kRounds = 101;
  auto machine = bench::tool_machine();
  machine->files().write(bench::kDrvInstallIni, bench::drv_install_ini(1));
  const std::string section = bench::product_section(1);
  TIniFile source(bench::kDrvInstallIni);
  const HwSettingIO setting(&source, section.c_str());
  auto target = [](int round) { return std::string(bench::kToolFolder) + "product" + std::to_string(round) + ".ini"; };

  int round = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    TIniFile ini(target(round++).c_str());
    setting.SaveInfoSection(&ini);
    setting.SaveToIniSection(&ini, section.c_str());
  });
  TIniFile written(target(0).c_str());
  TStringList info, keys;
  written.ReadSection("__info", &info);
  written.ReadSection(section.c_str(), &keys);
  if (info.Count() + keys.Count() != 482) {
    std::fprintf(stderr, "wrote %d keys\n", info.Count() + keys.Count());
    return 1;
  }
  const std::string host = machine->files().lookup(target(0)).host.string();
  const double reference = bench::reference_seconds(bench::reference_script("profile_ini.py") + " write " +
                                                    std::to_string(kRounds) + " '" + host +
                                                    "' '" + host + ".reference'");
  return bench::compare("write a per-product INI (482 keys), profile calls", ours, "configparser", reference, 2.0)
             ? 0
             : 1;
}
