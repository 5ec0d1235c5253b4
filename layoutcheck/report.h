// layoutcheck's outputs beyond the diagnostics: one seed explained, and the
// coverage file and control-flow graph of a sweep. The command line adds
// these options with report_add_options and calls the rest in order.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "sweep/sweep.h"

namespace CLI {
class App;
}

struct report_options {
  bool explain = false;  // --explain SEED given
  uint32_t explain_seed = 0;
  std::string lcov_path;  // --lcov FILE, "" when not given
  std::string dot_path;   // --dot FILE
};

// --explain SEED, --lcov FILE, --dot FILE.
void report_add_options(CLI::App& app, report_options& opts);

struct layout_desc;

// The rules between these options and the others, checked once the command
// line is read: "" when they hold, else what is wrong. An output file that
// already exists is refused here, before any seed runs.
std::string report_check_options(const report_options& opts, size_t scripts, bool no_run,
                                 bool json);

// Whether --lcov or --dot writes to standard output ("-"), which the text
// report then leaves to it.
bool report_uses_stdout(const report_options& opts);

// Writes the explanation of the seed's run (layoutrun's trace with the draws
// annotated) for a script that passed its checks; with a layout (or nullptr)
// the run moves the train on it and stops at the first fault. Returns the
// exit status: 0 when the run came home `homes` times, 1 when it did not.
int report_explain(const report_options& opts, const std::string& image, int32_t homes,
                   uint64_t max_steps, const layout_desc* layout, std::ostream& out);

// The files of the sweeps, gathered script by script and written at the end.
struct report_files {
  std::string lcov, dot;
};
// Adds one swept script (`path` as given on the command line, "-" for
// standard input).
void report_add_sweep(const report_options& opts, const std::string& path, const std::string& image,
                      const sweep_result& sweep, report_files& files);
// Writes the files asked for, each whole or not at all: "" or the message.
// An interrupt while they are written removes what is not yet published and
// ends the program as the signal says.
std::string report_write_files(const report_options& opts, const report_files& files);
