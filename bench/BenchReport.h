// Measuring and printing benchmark figures: our time, the reference's time and their ratio.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace bench {

// Keeps this process, and the reference commands it starts, on the core it runs on now: both sides
// of a ratio then run on one core, and no move between cores lands in one side's figure.
void run_on_one_core();

// The best wall time in seconds of `rounds` runs of `work`.
double best_seconds(int rounds, const std::function<void()>& work);

// Runs a reference command (through the shell) that prints its own best time in seconds as the
// last line of its output. Throws when the command fails or prints no number.
double reference_seconds(const std::string& command);

// A reference script of bench/reference, quoted for the shell.
std::string reference_script(const std::string& name);

// Seconds as "12.345 ms".
std::string milliseconds(double seconds);

// A new folder of this run's own under the system's temporary folder; the caller removes it.
std::filesystem::path make_temporary_folder(const std::string& prefix);

// One line comparing our time with the reference's; `goal_ratio` is the largest ours/reference
// ratio that meets the goal. Returns whether it does.
bool compare(const std::string& what, double ours, const std::string& reference_name, double reference,
             double goal_ratio);

// One line for a figure with an absolute goal (`goal` describes it, `met` says whether it holds).
bool figure(const std::string& what, const std::string& value, const std::string& goal, bool met);

}  // namespace bench
