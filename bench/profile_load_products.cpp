// Every product of a 200-product drvInstall.ini loaded by the install tool's product list
// (TavikApIni), against configparser reading every section of the same file.
#include <cstdio>
#include <string>

#include "BenchReport.h"
#include "ProductIniData.h"
#include "TavikApIni.h"

int main() {
  bench::run_on_one_core();
  constexpr int kRounds = 11;
  auto machine = bench::tool_machine();
  machine->files().write(bench::kDrvInstallIni, bench::drv_install_ini(200));

  int products = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    TavikApIni list(1);
    products = list.GetAll(nullptr);
  });
  if (products != 200) {
    std::fprintf(stderr, "loaded %d products\n", products);
    return 1;
  }
  const std::string host = machine->files().lookup(bench::kDrvInstallIni).host.string();
  const double reference =
      bench::reference_seconds(bench::reference_script("profile_ini.py") + " load-all " +
                                                    std::to_string(kRounds) + " '" + host + "'");
  return bench::compare("load all 200 products, TavikApIni", ours, "configparser", reference, 0.1) ? 0 : 1;
}
