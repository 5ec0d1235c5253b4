// What a sweep found, line by line: the warnings of what ran (never-ran,
// jump-never-taken, jump-always-taken), as the report and the language
// server give them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "sweep/sweep.h"

struct sweep_finding {
  check_warning warning = check_warning::never_ran;
  uint16_t line = 0;
  uint16_t last_line = 0;  // the last line it covers: `line` but for a block that never ran
  std::string message;
};

// The sweep's warnings in line order: one never-ran for each block of
// statements no seed runs (from its first statement to its last, with only
// lines no seed reached between them), one for each jump always or never
// taken. Statements the checks already call unreachable get none, and end a
// block.
std::vector<sweep_finding> sweep_findings(const sweep_result& r);

// Line numbers in ascending order as ranges: "3, 5-8, 12".
std::string sweep_line_ranges(const std::vector<uint16_t>& lines);
