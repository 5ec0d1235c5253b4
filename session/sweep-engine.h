// The sweep's hold on the engine: one run of a checked script, stepped, looked
// at and put back into any state the sweep has seen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/session.h"

// A point of a run between two steps: everything that decides what the run
// does next, except the random state, which the sweep supplies itself. The
// recorded directions only show in monitor lines, which a sweep does not
// print, so they are left out too: two points that differ only there go on
// alike. So is where the ends of an empty turnout queue stand.
struct swe_point {
  emu_run_state s;
  int32_t pattern() const { return s.pattern_state; }
  int32_t state() const { return s.script.st.state; }
  uint8_t param(int i) const { return s.script.st.param[i]; }
  uint16_t line() const { return s.script.st.line; }
  bool operator==(const swe_point&) const = default;
};
struct swe_point_hash {
  size_t operator()(const swe_point& p) const { return static_cast<size_t>(emu_run_hash(p.s)); }
};

// A layout model attached to this thread's runs for as long as the hold
// lives (nullptr: none, the sensors read from the random source), with the
// model's faults collected step by step; on leaving, however it is left, the
// thread's runs have no model and no observer again: the server's and the
// sweep's threads are reused by sweeps without a layout.
class swe_layout_hold {
 public:
  explicit swe_layout_hold(const layout_model* model);
  ~swe_layout_hold();
  swe_layout_hold(const swe_layout_hold&) = delete;
  swe_layout_hold& operator=(const swe_layout_hold&) = delete;
};

// A fault of the train (layout_event_is_fault) and the script line of the
// engine's record at that moment: the `R` or `X` whose run the interpreter
// waits for, the `T` whose throw the turnout queue performs, the `D`.
struct swe_fault {
  uint16_t line = 0;
  layout_event_kind kind = layout_event_kind::buffer_stop;
  uint8_t id = 0;
  auto operator<=>(const swe_fault&) const = default;
};

// Loads the image into this thread's engine with a discarding sink, runs both
// passes and leaves the run at its start (pattern state 0). The script must
// pass both passes. line_kind[line] gets the kind of each line as the reader
// classifies it. A script that fails a pass throws std::invalid_argument.
void swe_load(const uint8_t* image, size_t n, std::vector<uint8_t>& line_kind);

swe_point swe_save();
void swe_restore(const swe_point& p);

// The random source at a place of its sequence: as many draws from its start
// as the place says, as a seed leaves it.
void swe_set_place(uint32_t place);

// Whether the next step draws, and whether that draw decides a jump.
bool swe_next_draws();
bool swe_next_draw_branches();
// Whether a step from this record jumps when its draw gives `drawn`.
inline bool swe_draw_jumps(const script_jump_rule& rule, uint16_t drawn) { return emu_draw_jumps(rule, drawn); }
// Whether the step from p reads a script line (the line then run is the
// record's line after it).
bool swe_reads_line(const swe_point& p);

// One iteration of the run loop: a pattern step, then the turnout queue
// emptied. False when a fatal error stopped the run in this step; its line is
// then in *fatal_line.
bool swe_step(uint16_t* fatal_line);

// The faults the last swe_step met, in order (none without a layout).
const std::vector<swe_fault>& swe_last_faults();
// The time the last swe_step took on the layout model's clock, in
// milliseconds (0 without a layout). The clock is no part of a point, but
// what a step advances it by is decided by the point the step starts from.
int64_t swe_last_ms();

// Trace lines since the load.
uint64_t swe_trace_lines();

// What the last swe_step did.
const emu_step_report& swe_last_step();
