// The sweep on layoutcheck's command line: its options, and the sweep of one
// checked script with its report.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "layoutcheck/sweep.h"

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

// --homes H, --seeds FROM-TO, --jobs N, --max-steps N, --no-run.
void sweep_cli_add_options(CLI::App& app, sweep_cli_options& opts);

// The options as a sweep takes them, once the command line is read: "" when
// they are valid, else what is wrong.
std::string sweep_cli_options_check(const sweep_cli_options& opts, sweep_options& out);

// Sweeps one script that passed its checks (`file` as the diagnostics name it,
// `path` as a layoutrun command takes it), with the progress line on a
// terminal. Appends the text report to `text`, or sets `json` to the report's
// object when it is not null; the result itself goes to `result` when it is
// not null (for the coverage file and the graph). Returns whether every seed
// came home.
// `enabled` and `werror` rule the sweep's warnings as the checker's own;
// *warnings receives how many the text report gave.
bool sweep_cli_run(const std::string& file, const std::string& path, const std::string& image,
                   const sweep_options& options, std::string& text, nlohmann::ordered_json* json,
                   sweep_result* result = nullptr, const bool* enabled = nullptr, bool werror = false,
                   size_t* warnings = nullptr);
