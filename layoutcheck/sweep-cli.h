// The sweep on layoutcheck's command line: its options, and the sweep of one
// checked script with its report.
#pragma once
#include <cstdint>
#include <string>

#include "sweep/sweep.h"

namespace CLI {
class App;
}

struct sweep_cli_options {
  int32_t homes = 2;
  std::string seeds;  // FROM-TO, "" for every seed
  unsigned jobs = 0;  // 0: one thread per core
  uint64_t max_steps = sweep_options{}.max_steps;
  bool no_run = false;
};

// "FROM-TO" (or one seed "S") into the options' seed range; "" when valid,
// else what is wrong.
std::string sweep_parse_seeds(const std::string& text, sweep_options& options);

// --homes H, --seeds FROM-TO, --jobs N, --max-steps N, --no-run.
void sweep_cli_add_options(CLI::App& app, sweep_cli_options& opts);

// The options as a sweep takes them, once the command line is read: "" when
// they are valid, else what is wrong.
std::string sweep_cli_options_check(const sweep_cli_options& opts, sweep_options& out);

// Sweeps one script that passed its checks (`file` as the diagnostics name
// it, `image` its bytes), with the progress line on a terminal. Throws what
// the sweep throws.
sweep_result sweep_cli_run(const std::string& file, const std::string& image, const sweep_options& options);
