// The report of a sweep: text in the form of the checker's diagnostics, JSON,
// and the progress line of a long sweep.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/check.h"
#include "report/layout-findings.h"
#include "sweep/sweep.h"

// The sweep's findings as the checker's diagnostics (`path` as a replay
// command names the script, `image` its bytes, `max_steps` the sweep's step
// budget): errors first (a never-home error for each loop, at its first line;
// the fatal errors by line; the seeds the budget cut short), each with the
// command that replays one of its seeds and stops; then the warnings about
// what ran (statements no seed runs, jumps always or never taken) by line.
// With the layout the sweep ran on, the faults the train met come first,
// each an error at its line with its replay on the layout, and a sensor
// jump the layout decides is said so in place of its jump warning.
std::vector<check_diag> sweep_report_diagnostics(const std::string& path, const std::string& image,
                                                 const sweep_result& r, uint64_t max_steps,
                                                 const report_layout* layout = nullptr);

// The command that replays one seed's run of the script at `path` and
// stops: layoutrun's own for a run that ends (`ends`: it came home or stopped
// at a fatal error), else layoutcheck --explain, which stops where the state
// repeats or at the step budget (layoutrun would run on for ever).
std::string sweep_report_replay(const std::string& path, uint32_t seed, int32_t homes, uint64_t max_steps,
                                bool ends);

// The line that sums the script up: seeds swept and how many in each class,
// then how much of the script memory the script fills (`memory_used` of
// `memory_size` bytes, as the checks found them: check_result); with a
// layout, how long a home-to-home cycle takes on it. Here and in the
// details, an empty `file` leaves the name out of the lines.
std::string sweep_report_summary(const std::string& file, const sweep_result& r, uint32_t memory_used,
                                 uint32_t memory_size, const report_layout* layout = nullptr);

// What follows the diagnostics in the text report (`file` as diagnostics name
// it): run and cycle lengths, then the coverage of every statement line and
// jump, with a layout each statement's parts by name.
std::string sweep_report_details(const std::string& file, const std::string& image, const sweep_result& r,
                                 const report_layout* layout = nullptr);

// The "sweep" object of a file in the JSON report; with a layout, its
// findings ("layout_findings") and the cycles' seconds.
nlohmann::ordered_json sweep_report_json(const std::string& path, const sweep_result& r, uint64_t max_steps,
                                         const report_layout* layout = nullptr);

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
