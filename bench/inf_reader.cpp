// PerInfFile on a 16 MB INF: about 340,000 model lines, many of them the same device again, some
// with interfaces or subsystems. The records must be those the generator knows it wrote.
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "BenchReport.h"
#include "Ostools.h"
#include "PerInfFile.h"
#include "ProductIniData.h"

namespace {

constexpr size_t kLargestInf = 16 * 1024 * 1024;  // the reader takes no larger file
constexpr double kGoalSeconds = 1.0;

struct Made {
  std::string text;
  std::vector<std::string> ids;  // the records a reader keeps, in order
};

Made make_inf() {
  Made made;
  made.text = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClassGUID={4D36E96C-E325-11CE-BFC1-08002BE10318}\r\n"
              "[Manufacturer]\r\n%Maker%=Models\r\n[Models]\r\n";
  std::set<std::tuple<int, int, std::string>> kept;
  for (unsigned line = 0;; ++line) {
    const unsigned vendor = 0x1000 + line % 97, product = (line * 7919) % 4096;
    char piece[24] = "";
    if (line % 3 == 1) std::snprintf(piece, sizeof piece, "&MI_%02u", line % 4);
    if (line % 3 == 2) std::snprintf(piece, sizeof piece, "&SUBSYS_%08X", line % 5);
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X%s", vendor, product, piece);
    const std::string text = "%Device" + std::to_string(line % 50) + "%=Install," + id + "\r\n";
    // This check alone ends the loop. The 2 reserves room for the closing line break, so the
    // finished text never exceeds kLargestInf.
    if (made.text.size() + text.size() + 2 > kLargestInf) break;
    made.text += text;
    const std::string key = piece[0] ? std::string(piece + 1, line % 3 == 1 ? 5 : 16) : "";
    // Only the first occurrence of a vendor, product and piece is expected back, in file order.
    if (kept.emplace(int(vendor), int(product), key).second) made.ids.push_back(id);
  }
  made.text += "\r\n";
  return made;
}

}  // namespace

int main() {
  try {
    bench::run_on_one_core();
    auto machine = bench::tool_machine();
    const Made made = make_inf();
    const char* path = "C:\\Drv\\big.inf";
    machine->files().write(path, made.text);
    std::vector<std::string> ids;
    // Construction and record extraction are both timed; the file is generated and written
    // beforehand.
    const double seconds = bench::best_seconds(3, [&] {
      PerInfFile inf(OsWinXP32, path, "", "");
      // Without clearing, records of earlier rounds would pile up and the comparison below would
      // fail.
      ids.clear();
      for (const HARDWARE_ID& id : inf.GetHardwareIds()) ids.push_back(id.HardwareId);
    });
    // Compared outside the timing and before printing, so a fast reader with wrong records ends in
    // exit code 1 and no figure.
    if (ids != made.ids) throw std::runtime_error("the records differ from those written");
    char value[96];
    std::snprintf(value, sizeof value, "%s, %zu records of a %.1f MB file", bench::milliseconds(seconds).c_str(),
                  ids.size(), double(made.text.size()) / 1e6);
    return bench::figure("PerInfFile on a 16 MB INF", value, "< " + bench::milliseconds(kGoalSeconds),
                         seconds < kGoalSeconds)
               ? 0
               : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_inf_reader: %s\n", error.what());
    return 1;
  }
}
