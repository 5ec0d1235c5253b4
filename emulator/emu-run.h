// The library entry of a run: load a script image or select a built-in
// pattern, seed, check, step. layoutrun's main, the tests, the fuzz targets
// and the benchmarks all drive the engine through here.
//
// A run's state is per thread: any number of threads may each hold one run.
// The sequence of a run: emu_run_reset, emu_out_* to choose the sink,
// emu_run_load_* and emu_run_select, emu_run_seed, emu_run_check (script
// only), then emu_execution or emu_run_start and emu_run_step. Errors of the
// script engine throw emu_stop once reported (see fatal_last).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/random.h"
#include "emulator/exec-stub.h"
#include "emulator/layout-model.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script-table.h"

// The seeds and home counts a run takes (layoutrun -r and -h): an int32_t's
// whole numbers, seeds from 0, home visits from 1.
inline constexpr int32_t EMU_RUN_SEED_MIN = 0;
inline constexpr int32_t EMU_RUN_SEED_MAX = INT32_MAX;
inline constexpr int32_t EMU_RUN_HOMES_MIN = 1;
inline constexpr int32_t EMU_RUN_HOMES_MAX = INT32_MAX;

// Clears everything a run holds on this thread: label table, image, output
// buffer, trace counter, monitor, turnout queue, random source, cursor, script
// record, selected pattern, last fatal report. The output sink stays.
void emu_run_reset();

// The script image from a file ("CANNOT OPEN: path" on standard error and
// emu_stop when it cannot be read), or from memory (n bytes, then erased),
// and selects the script pattern.
void emu_run_load_file(const char* path);
void emu_run_load_memory(const uint8_t* data, size_t n);

// Selects the pattern: OP_SHUTTLE, OP_ENDLESS, OP_REVERSE or OP_SCRIPT.
void emu_run_select(int32_t pattern);

// The random source as the seed leaves it: seed draws from the start (modulo
// the period), in constant time.
void emu_run_seed(uint32_t seed);

// The script-file run's loading: pass 1 and pass 2 with their banners, the
// third banner and the label list. Errors throw emu_stop.
void emu_run_check();

// The banner the run loop starts with: "*** EXECUTION TRACE".
void emu_run_trace_banner();
// The run loop at its start (pattern state FSM_START), without the banner.
void emu_run_start();
// One iteration of the run loop: "HOME POSITION" when the pattern state is the
// home position, one step of the pattern (fsm_next), then the turnout queue
// emptied. Returns the new pattern state.
int32_t emu_run_step();
// The pattern state the next step starts from.
int32_t emu_run_pattern_state();

// What the last emu_run_step did, as the engine saw it.
struct emu_step_report {
  uint32_t draws = 0;  // draws of the random source the step made
  uint16_t drawn = 0;  // the first value drawn (0 without a draw)
  int8_t jump = -1;    // a '?' or '$' decided: 0 went on, 1 jumped; -1 for any other step
};
const emu_step_report& emu_run_last_step();

// The draw the next step makes: script_draw::none unless a script runs.
script_draw emu_run_next_draw();
// Whether the value the next step draws decides a jump: a '?', or a '$' whose
// sensor reads its draw (exec_stub_sensor_drawn). A '$' on a track sensor of
// an attached layout model draws too, but where the train is decides it.
bool emu_run_next_draw_decides();
// Whether a step from this script record jumps when its draw gives `drawn`
// (the interpreter's rule with the sensor stubs' reading).
bool emu_draw_jumps(const script_record& st, uint16_t drawn);
// The same with the record's rule looked up once (script_jump_rule_of).
inline bool emu_draw_jumps(const script_jump_rule& rule, uint16_t drawn) {
  return rule.jumps(drawn, exec_stub_sensor_reading(drawn));
}

// How the run loop ends: it counts a home visit before the step that leaves
// the home position and stops once `homes` visits are counted, after that
// step. emu_execution counts with it; so does anything that follows runs
// without the loop.
class emu_run_end {
 public:
  explicit emu_run_end(int32_t homes) : homes_(homes) {}
  // Whether the loop takes another step.
  bool goes_on() const { return visits_ < homes_; }
  // Before each step, with the pattern state it starts from.
  void before_step(int32_t pattern_state) {
    if (pattern_state == FSM_HOME) ++visits_;
  }
  int32_t visits() const { return visits_; }

 private:
  int32_t homes_;
  int32_t visits_ = 0;
};

// The whole run loop: "*** EXECUTION TRACE", then steps until the home
// position has been visited H times (plus the step of the H-th visit). Ends
// the process at a pending signal; stops (emu_stop) once standard output has
// failed.
void emu_execution(int32_t H);

// Trace lines so far on this thread.
uint64_t emu_run_trace_lines();

// What decides what a run does next, apart from what is fixed once loaded (the
// image, the label table, the selected pattern) and what it has produced (the
// output, the trace counter). Restoring a saved state makes the run go on
// exactly as it went on from the save.
struct emu_run_state {
  random_state random;
  mem_state cursor;
  script_read_state script;
  if_toq_state turnouts;
  int32_t pattern_state = 0;
  exec_stub_directions directions;
  layout_model_state model;  // the train, when a layout model is attached
  bool operator==(const emu_run_state&) const = default;
};

void emu_run_save(emu_run_state& state);
void emu_run_restore(const emu_run_state& state);
// A hash over every member of the state (equal states hash equal).
uint64_t emu_run_hash(const emu_run_state& state);

template <>
struct std::hash<emu_run_state> {
  size_t operator()(const emu_run_state& state) const noexcept {
    return static_cast<size_t>(emu_run_hash(state));
  }
};

// Process-wide requests to end the run, set by signal handlers: the signal
// number (0 while none came), and whether the run loop has started.
// Lock-free, so a handler may touch them.
inline std::atomic<int> emu_signal{0};
inline std::atomic<int> emu_running{0};
static_assert(std::atomic<int>::is_always_lock_free);
