// Sweep: a checked script run under every seed, each run classified, with what ran.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "session/session.h"

// Seeds 0..65534 are every run a script can make: seed s and s + 65535 discard
// the same number of draws from the random source, whose period is 65535.
inline constexpr uint32_t SWEEP_SEED_MAX = RANDOM_PERIOD16 - 1;
// How many of the smallest seeds of each class are kept.
inline constexpr size_t SWEEP_SMALLEST = 10;
inline constexpr uint32_t SWEEP_NONE = UINT32_MAX;
inline constexpr unsigned SWEEP_JOBS_MAX = 1024;

struct sweep_options {
  uint32_t seed_from = 0, seed_to = SWEEP_SEED_MAX;  // inclusive, both <= SWEEP_SEED_MAX
  int32_t homes = 2;                                 // home visits that end a run, as layoutrun -h
  // Steps (run-loop iterations) a run may take to come home `homes` times, to
  // stop at a fatal error, or to prove its loop; more puts it in class budget.
  uint64_t max_steps = 100000000;
  unsigned jobs = 0;  // threads (at most SWEEP_JOBS_MAX); 0: one per core the process may run on
  // Called now and then from the calling thread with the number of seeds done.
  std::function<void(uint32_t done)> progress;
  // When set and it becomes true, the sweep ends soon by throwing sweep_stopped.
  const std::atomic<bool>* cancel = nullptr;
  // The layout model every seed's run drives (nullptr: none, the sensors
  // read from the random source as layoutrun's do). Each worker attaches it
  // to its own runs; the findings and the cycle times below come from it.
  const layout_model* layout = nullptr;
  // Test-only: start every thread at once, however short the work (a sweep
  // otherwise starts them only once its pace says they pay).
  bool eager_threads = false;
  // Test-only: walk every seed on its own, none in groups (sweep-split).
  bool seed_by_seed = false;
};

// A sweep asked to stop (sweep_options::cancel) before it was done.
struct sweep_stopped : std::runtime_error {
  sweep_stopped() : std::runtime_error("the sweep was stopped before it was done") {}
};

// How a seed's run ends. Every seed is in exactly one class.
enum class sweep_class : uint8_t {
  home,        // came home `homes` times
  never_home,  // came back to a state it had been in, with no home visit in between
  fatal,       // stopped by a fatal error (INTERNAL ERROR past the end of the script)
  budget,      // used up max_steps with neither of the above
};
inline constexpr int SWEEP_CLASSES = 4;

// One '?' or '$' line: in how many seeds its jump was taken (and not taken) at
// least once, and the smallest such seeds.
struct sweep_jump {
  uint16_t line;
  uint8_t letter;  // '?' or '$'
  uint32_t taken = 0, not_taken = 0;
  uint32_t first_taken = SWEEP_NONE, first_not_taken = SWEEP_NONE;
};

// A loop without a home visit that some seeds end in. Two seeds are in the
// same loop when their runs reach a common state of it.
struct sweep_loop {
  std::vector<uint16_t> lines;  // script lines it cycles through, ascending
  uint64_t steps = 0;           // steps of one turn (back to the same state)
  uint64_t draws = 0;           // random values drawn in one turn
  uint32_t seeds = 0;
  uint32_t first_seed = SWEEP_NONE;
};

// Runs stopped by a fatal error at one script line.
struct sweep_fatal {
  uint16_t line;  // the line of the INTERNAL ERROR
  uint32_t seeds = 0;
  uint32_t first_seed = SWEEP_NONE;
};

// Distribution of a count over runs (or cycles): nearest-rank percentiles.
struct sweep_dist {
  uint64_t n = 0;  // runs (or cycles) counted
  uint64_t min = 0, median = 0, p99 = 0, max = 0;
};

// A fault of the train on the layout (a layout model's fault event) at the
// script line whose step it happened in: in how many seeds, the smallest.
struct sweep_layout_finding {
  layout_event_kind kind = layout_event_kind::buffer_stop;
  uint8_t id = 0;  // the event's part: a sensor, turnout or track number
  uint16_t line = 0;
  uint32_t seeds = 0;
  uint32_t first_seed = SWEEP_NONE;
};

struct sweep_result {
  uint32_t seed_from = 0, seed_to = 0;
  int32_t homes = 0;
  // Index = script line number (entry 0 unused), up to the '/' line or the
  // last line read by the passes. line_kind is what the line is, as the
  // reader classifies it (SCRIPT_COMMENT, SCRIPT_LABEL, SCRIPT_JUMP, ... of
  // script/script-read.h; 0 for a line past the end).
  std::vector<uint8_t> line_kind;
  std::vector<uint32_t> line_seeds;       // seeds in which the line was read and carried out
  std::vector<uint32_t> line_first_seed;  // smallest such seed, SWEEP_NONE for none
  std::vector<sweep_jump> jumps;          // every '?' and '$' line, in line order
  uint32_t count[SWEEP_CLASSES] = {};     // seeds per sweep_class
  std::vector<uint32_t> smallest[SWEEP_CLASSES];  // up to SWEEP_SMALLEST seeds, ascending
  std::vector<sweep_loop> loops;                  // by first seed
  std::vector<sweep_fatal> fatals;                // by line
  // Over the runs that came home `homes` times: trace lines and steps per run.
  sweep_dist run_lines, run_steps;
  // Over every home-to-home cycle completed in any run.
  sweep_dist cycle_lines, cycle_steps;
  // With a layout: every fault the train met, by line, then kind, then id;
  // and the time of each home-to-home cycle completed in any run, in ms.
  std::vector<sweep_layout_finding> layout_findings;
  sweep_dist cycle_ms;
  // Sums over all seeds: home visits (those before a loop or a fatal error
  // included); trace lines and steps of the runs that ended (home and fatal).
  uint64_t home_visits = 0, trace_lines = 0, steps = 0;
};

// Runs the script image (n bytes, erased memory after them) under the seeds of
// the options. The script must pass both loading passes (else
// std::invalid_argument). The result is the same for any number of jobs. A
// failure on any thread (std::bad_alloc included) ends the sweep: every
// thread is stopped and joined, and the exception is thrown here.
sweep_result sweep_run(const uint8_t* image, size_t n, const sweep_options& options);

// Kept for programs that prepared a sweep's threads ahead: a sweep now starts
// the threads it needs itself, only when its work pays for them.
void sweep_start_threads(unsigned jobs);

// The class's name as reports print it: "home", "never home", "fatal", "budget".
const char* sweep_class_name(sweep_class c);
