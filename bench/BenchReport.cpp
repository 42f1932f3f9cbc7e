/*
 * Times work in this process, gets a rival time from a shell command, and prints results against
 * goals. Both best_seconds and reference_seconds yield seconds, which compare divides and formats
 * through milliseconds. Failing to obtain a time throws, while a missed goal is only returned, so
 * the caller picks the exit code. The affinity set by run_on_one_core is inherited only by
 * commands started afterwards.
 */
#include "BenchReport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <sched.h>

namespace bench {

void run_on_one_core() {
  const int core = sched_getcpu();
  if (core < 0) return;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(core, &cores);
  sched_setaffinity(0, sizeof cores, &cores);
}

double best_seconds(int rounds, const std::function<void()>& work) {
  // Interference mostly adds time, so the minimum is the least disturbed run; zero rounds leave
  // infinity.
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

double reference_seconds(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot start: " + command);
  std::string output;
  std::array<char, 4096> chunk{};
  while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), n);
  // Releasing first keeps the deleter from closing the pipe again; the deleter serves exits by
  // exception before this point.
  if (pclose(pipe.release()) != 0) throw std::runtime_error("reference failed: " + command);
  const size_t end = output.find_last_not_of(" \r\n");
  if (end == std::string::npos) throw std::runtime_error("reference printed nothing: " + command);
  // For "warm\n0.125\n", end is 9 and start is 4, so parsing begins at 5; output of a single line
  // has no earlier newline and is parsed from 0.
  const size_t start = output.find_last_of('\n', end);
  std::istringstream last(output.substr(start == std::string::npos ? 0 : start + 1));
  double seconds = 0;
  if (!(last >> seconds)) throw std::runtime_error("reference printed no time: " + command);
  return seconds;
}

std::string reference_script(const std::string& name) {
  return std::string("'") + QINST_BENCH_DIR + "/reference/" + name + "'";
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
  return text;
}

bool compare(const std::string& what, double ours, const std::string& reference_name, double reference,
             double goal_ratio) {
  const double ratio = ours / reference;
  const bool met = ratio <= goal_ratio;
  std::printf("%-58s ours %12s | %s %12s | ratio %6.2fx | goal <= %.2fx %s\n", what.c_str(),
              milliseconds(ours).c_str(), reference_name.c_str(), milliseconds(reference).c_str(), ratio,
              goal_ratio, met ? "met" : "NOT MET");
  return met;
}

bool figure(const std::string& what, const std::string& value, const std::string& goal, bool met) {
  std::printf("%-58s %s | goal %s %s\n", what.c_str(), value.c_str(), goal.c_str(), met ? "met" : "NOT MET");
  return met;
}

}  // namespace bench
