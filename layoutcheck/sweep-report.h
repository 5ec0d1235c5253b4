// The report of a sweep: text in the form of the checker's diagnostics, JSON,
// and the progress line of a long sweep.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "layoutcheck/check.h"
#include "layoutcheck/sweep.h"

// "FROM-TO" (or one seed "S") into the options' seed range; "" when valid,
// else what is wrong.
std::string sweep_parse_seeds(const std::string& text, sweep_options& options);

// The report for a script (`file` as diagnostics name it, `path` as a replay
// command gives it to layoutrun, `image` its bytes): a summary of the classes,
// the distributions, every seed class other than home with the smallest seeds
// and a layoutrun command that replays one, each loop and the lines it cycles
// through, then the coverage of every statement line and jump. Lines no seed
// ran and jumps that always or never jump are warnings; seeds that do not come
// home are errors.
// `enabled` (indexed by check_warning) switches those warnings off; under
// `werror` they are reported as errors. *warnings receives how many were given.
std::string sweep_report_text(const std::string& file, const std::string& path,
                              const std::string& image, const sweep_result& r,
                              const bool* enabled = nullptr, bool werror = false,
                              size_t* warnings = nullptr);

// The same as the "sweep" object of a file in the JSON report.
nlohmann::ordered_json sweep_report_json(const std::string& path, const sweep_result& r);

// Whether every seed came home: the sweep's part of the exit status.
bool sweep_all_home(const sweep_result& r);

// The progress line on standard error, shown only on a terminal and only once
// a sweep has taken about a second: seeds done, rate, time left. end() clears it.
class sweep_progress {
 public:
  sweep_progress(const std::string& file, uint32_t total);
  void update(uint32_t done);
  void end();

 private:
  std::string file_;
  uint32_t total_;
  bool shown_ = false;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
};
