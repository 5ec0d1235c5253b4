// One seed's run, explained: layoutrun's trace with every random draw shown
// where it happens and what it decided.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

// Annotation lines start with this; every other line is layoutrun's own.
inline constexpr const char* EXPLAIN_MARK = "  > ";

enum class explain_end {
  home,         // the run came home `homes` times, as layoutrun's does
  never_home,   // back in a state it had been in, with no home visit since
  fatal,        // a fatal error stopped the run (its line is in the trace)
  step_budget,  // no end within `max_steps` steps (layoutrun would run on)
};

struct explain_options {
  uint32_t seed = 0;
  int32_t homes = 2;
  uint64_t max_steps = 0;  // 0: no limit
};

// Runs the script image (which must pass both loading passes; see
// script_lines_read) under one seed and writes, from "*** EXECUTION TRACE" on,
// the lines that `layoutrun -r SEED -h HOMES SCRIPT` prints, with an
// annotation line after every step that draws a random value: the line, the
// statement, the sensor or the threshold, the value drawn and whether the jump
// was taken. A run that comes back to a state it was in without a home visit
// in between loops for ever: the explanation ends there with a line that
// says so (layoutrun would go on). Uses this thread's engine state.
explain_end explain_run(const std::string& image, const explain_options& options,
                        std::ostream& out);
