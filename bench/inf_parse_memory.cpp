// The peak memory of the machine's INF parse (what SetupAPI, DPInst and the driver store read INF
// files with) on a 50 MB INF, measured in a child process: the high-water mark of its resident
// memory from before the file is read to after the parse, against the file's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchReport.h"
#include "model/inf.h"

namespace {

constexpr size_t kFileBytes = 50'000'000;
constexpr double kSlackBytes = 16.0 * 1024 * 1024;

std::string make_inf() {
  std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\n[Manufacturer]\r\n%Maker%=Models\r\n[Models]\r\n";
  for (unsigned line = 0; text.size() < kFileBytes; ++line) {
    char entry[96];
    std::snprintf(entry, sizeof entry, "%%Device%u%% = Install, USB\\VID_%04X&PID_%04X&MI_%02u\r\n", line % 100,
                  0x1000 + line % 97, line % 4096, line % 4);
    text += entry;
  }
  return text + "[Strings]\r\nMaker=\"Maker\"\r\n";
}

// Resident memory now, in bytes.
double resident_bytes() {
  std::ifstream status("/proc/self/statm");
  long pages = 0, resident = 0;
  status >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main() {
  const std::string path = (bench::make_temporary_folder("bench-inf") / "big.inf").string();
  std::ofstream(path, std::ios::binary) << make_inf();
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    const double before = resident_bytes();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    const bool parsed = winsim::InfFile::parse(bytes).has_value();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024 - before;
    const double size = double(bytes.size());
    dprintf(pipe_ends[1], "%d %.0f %.0f\n", parsed ? 1 : 0, peak, size);
    _exit(0);
  }
  close(pipe_ends[1]);
  char answer[128] = {};
  const ssize_t got = read(pipe_ends[0], answer, sizeof answer - 1);
  waitpid(child, nullptr, 0);
  std::remove(path.c_str());
  std::remove(path.substr(0, path.rfind('/')).c_str());
  int parsed = 0;
  double peak = 0, size = 0;
  if (got <= 0 || std::sscanf(answer, "%d %lf %lf", &parsed, &peak, &size) != 3 || !parsed) {
    std::fprintf(stderr, "bench_inf_parse_memory: the parse failed\n");
    return 1;
  }
  char value[128];
  std::snprintf(value, sizeof value, "%.0f MB for a %.0f MB file (%.2fx)", peak / 1e6, size / 1e6, peak / size);
  char goal[64];
  std::snprintf(goal, sizeof goal, "<= 2x + 16 MB (%.0f MB)", (2 * size + kSlackBytes) / 1e6);
  return bench::figure("INF parse peak memory", value, goal, peak <= 2 * size + kSlackBytes) ? 0 : 1;
}
