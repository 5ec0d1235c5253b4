// What a sweep found, line by line: the warnings of what ran (never-ran,
// jump-never-taken, jump-always-taken), as the report gives them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layoutcheck/check.h"
#include "layoutcheck/sweep.h"

struct sweep_finding {
  check_warning warning = check_warning::never_ran;
  uint16_t line = 0;
  std::string message;
};

// The sweep's warnings in line order (statements the checks already call
// unreachable get none).
std::vector<sweep_finding> sweep_findings(const sweep_result& r);

// Line numbers in ascending order as ranges: "3, 5-8, 12".
std::string sweep_line_ranges(const std::vector<uint16_t>& lines);
