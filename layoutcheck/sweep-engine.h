// The sweep's hold on the engine: one run of a checked script, stepped, looked
// at and put back into any state the sweep has seen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Everything that decides what a run of a checked script does next, except the
// random state: the pattern state, the interpreter's record and the script
// cursor. Between steps the turnout queue is always empty and its timer at 0,
// and the recorded directions only show in monitor lines, which the sweep does
// not print, so neither is part of it.
struct swe_point {
  int32_t pattern = 0;      // run-loop pattern state
  int32_t state = 0;        // script_st.state
  uint8_t param[4] = {};    // script_st.param
  uint16_t line = 0;        // script_st.line
  uint16_t lineno = 0;      // line counter of the cursor
  uint32_t address = 0;     // cursor
  bool operator==(const swe_point&) const = default;
};
size_t swe_point_hash(const swe_point& p);

// Loads the image into this thread's engine, runs both passes and leaves the
// run at its start (pattern state 0). The script must pass both passes.
// line_kind[line] gets the kind of each line as the reader classifies it.
void swe_load(const uint8_t* image, size_t n, std::vector<uint8_t>& line_kind);

swe_point swe_save();
void swe_restore(const swe_point& p);

// The next value drawn from the random source will be r (non-zero).
void swe_set_next_draw(uint16_t r);

// One iteration of the run loop: a pattern step, then the turnout queue
// emptied. False when a fatal error stopped the run in this step.
bool swe_step();

// Trace lines printed since the load.
uint64_t swe_trace_lines();

// The random sequence: value[k] is the state after k draws from the start
// state (value[0] = 1), k = 0..65534.
void swe_sequence(uint16_t* value);
