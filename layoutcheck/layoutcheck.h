// layoutcheck: command line, the checks of each script and their report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "layoutcheck/layout-cli.h"
#include "layoutcheck/plan-cli.h"
#include "layoutcheck/report.h"
#include "layoutcheck/sweep-cli.h"
#include "layoutcheck/timeline-cli.h"

struct check_options {
  std::vector<std::string> scripts;  // "-" is standard input
  bool json = false;
  bool diagnostics_only = false;           // -q: the diagnostics and their notes only
  bool werror = false;                     // warnings count as errors
  bool enabled[CHECK_WARNING_COUNT] = {};  // set from -W
  sweep_cli_options sweep;                 // --homes, --seeds, --jobs, --max-steps, --no-run
  sweep_options seeds;                     // the sweep, from `sweep`
  report_options report;                   // --explain, --lcov, --dot
  timeline_cli_options timeline;           // --timeline
  layout_cli_options layout;               // --layout
  plan_cli_options plan;                   // --plan
  bool lsp = false;                        // --lsp: serve an editor instead
};

// The program: returns the exit status (0 clean and every seed home, 1 errors
// or a seed that does not come home, 2 a bad command line, a file that
// cannot be read, or a run that could not be completed: any exception, out
// of memory included, becomes a message and 2).
int layoutcheck_main(int argc, char** argv);
