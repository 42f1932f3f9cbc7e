// One product of a 200-product drvInstall.ini read through the profile calls (HwSettingIO over
// TIniFile), against configparser reading the same section. Each round reads a copy of the file
// that the profile calls have not seen, so both sides read and parse the whole file once.
#include <cstdio>
#include <string>

#include <vcl/IniFiles.h>

#include "BenchReport.h"
#include "HwSettingIO.h"
#include "ProductIniData.h"

int main() {
  bench::run_on_one_core();
  constexpr int kRounds = 11;
  auto machine = bench::tool_machine();
  const std::string text = bench::drv_install_ini(200);
  auto copy_name = [](int round) { return std::string(bench::kToolFolder) + "copy" + std::to_string(round) + ".ini"; };
  for (int round = 0; round < kRounds; ++round) machine->files().write(copy_name(round), text);
  const std::string section = bench::product_section(100);

  int round = 0;
  int hardware_id = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    TIniFile ini(copy_name(round++).c_str());
    HwSettingIO setting(&ini, section.c_str());
    hardware_id = setting.GetHardwareId();
  });
  if (hardware_id != 1100) {
    std::fprintf(stderr, "read the wrong product: %d\n", hardware_id);
    return 1;
  }
  const std::string host = machine->files().lookup(copy_name(0)).host.string();
  const double reference = bench::reference_seconds(bench::reference_script("profile_ini.py") + " read-section " +
                                                    std::to_string(kRounds) + " '" + host + "' " + section);
  return bench::compare("read one product (422 keys) of 200, profile calls", ours, "configparser", reference, 2.0)
             ? 0
             : 1;
}
