// The library entry of a run: load, select, seed, check, step.
#include "emulator/emu-run.h"

#include <bit>
#include <cstdio>

#include "control/fsm.h"
#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"
#include "emulator/mem-stub.h"
#include "platform/platform.h"
#include "script/script-exec.h"
#include "script/script.h"

namespace {

// Drives one run per thread, from loading to the last step. The caller resets, loads or selects a
// pattern, seeds, and checks a script; then emu_execution, or the caller itself, repeats
// emu_run_step. The pattern state kept here links the steps: each one passes it to fsm_next and
// stores the result. Save, restore and hash work on the state between two steps, so a run can be
// taken up again or compared with another.
struct emu_run_loop {
  int32_t state = FSM_START;  // the pattern state the next step starts from
};

thread_local constinit emu_run_loop loop;
thread_local constinit emu_step_report last_step;

void emu_line(const char* text) {
  emu_out_text(text);
  emu_out_line_end();
}

void print_label_list() {
  if (emu_out_discarding()) return;
  for (uint8_t n = 0; n < SCRIPT_LABELS; ++n) {
    if (script_label_memaddr(n) == SCRIPT_LABEL_UNDEFINED) continue;
    char text[48];
    std::snprintf(text, sizeof text, "  % 2d: 0x%04X (LINE=%d)", n, script_label_memaddr(n),
                  script_label_lineno(n));
    emu_line(text);
  }
}

// Keeps every trace line produced so far, then ends the process by the same
// signal, so the caller sees the usual status of an interrupted program.
[[noreturn]] void emu_end_by_signal() {
  int sig = emu_signal.load();
  // The process ends in the next call, so buffered trace lines have to go out now.
  emu_out_flush();
  platform_signal_exit(sig);
}

// FNV-1a over the members' values, one at a time (never over padding).
// A word at a time: every step is one-to-one, so states that differ in one
// member never hash alike, and a state takes about a hundred words.
struct state_hasher {
  uint64_t h = 14695981039346656037ull;
  // A multiplication carries bits only upwards; the rotation brings the high ones down, where the
  // next multiplication can spread them. The result depends on the order of the calls.
  void add(uint64_t value) { h = std::rotl((h ^ value) * 0x9E3779B97F4A7C15ull, 29); }
  uint64_t done() const {
    uint64_t x = h;  // spread every bit over the whole hash
    x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
  }
};

}  // namespace

void emu_run_reset() {
  loop = {};
  fsm_select(OP_NONE);
  random_reset();
  if_toq_init();
  mem_reset();
  script_read_reset();
  exec_stub_reset();
  layout_model_reset();
  mem_emu_reset();
  // Text still buffered is dropped, not written: flush before a reset to keep it.
  emu_out_reset();
  fatal_reset();
}

void emu_run_load_file(const char* path) {
  mem_emu_init(path);
  // Selected after the load, so a file that cannot be read throws before the pattern changes.
  fsm_select(OP_SCRIPT);
}

void emu_run_load_memory(const uint8_t* data, size_t n) {
  mem_emu_load(data, n);
  fsm_select(OP_SCRIPT);
}

void emu_run_select(int32_t pattern) { fsm_select(pattern); }

void emu_run_seed(uint32_t seed) { random_seed(seed); }

void emu_run_check() {
  emu_line("PASS 1: SYNTAX CHECK & LABEL DEFINITION...");
  script_intern_labels();
  emu_line("PASS 2: VERIFICATION...");
  script_verify();
  emu_line("PASS 3: EXECITION...");
  emu_line("*** LABEL");
  print_label_list();
  // Execution has to begin at the start of the script, with the record asking for the next
  // statement, wherever the passes stopped reading.
  script_rewind();
  script_state_set(SCRIPT_NEXT);
}

void emu_run_trace_banner() { emu_line("*** EXECUTION TRACE"); }
void emu_run_start() { loop.state = FSM_START; }

int32_t emu_run_step() {
  // The counter, the coming value and the pattern state are read before fsm_next, which may change
  // all three. From the generator's start state, a step with one draw reports draws 1 and drawn
  // 15.
  const uint64_t draws = random_draws();
  const uint16_t next = random_peek16();
  const bool interprets = fsm_pattern() == OP_SCRIPT && loop.state == SCRIPT_RUNNING;
  if (loop.state == FSM_HOME) emu_line("HOME POSITION");
  loop.state = fsm_next(loop.state);
  // Turnout requests made by this step are carried out before the next one starts, so the queue is
  // empty between steps.
  if_toq_drain();
  // A difference, because the counter runs on through a restore.
  last_step.draws = static_cast<uint32_t>(random_draws() - draws);
  last_step.drawn = last_step.draws != 0 ? next : 0;
  last_step.jump = interprets ? script_last_jump() : -1;
  return loop.state;
}

int32_t emu_run_pattern_state() { return loop.state; }

const emu_step_report& emu_run_last_step() { return last_step; }

script_draw emu_run_next_draw() {
  // The script record says what comes next only when the interpreter is about to run; rewinding
  // and leaving home are pattern steps without a draw.
  if (fsm_pattern() != OP_SCRIPT || loop.state != SCRIPT_RUNNING) return script_draw::none;
  return script_step_draw(script_st());
}

bool emu_run_next_draw_decides() {
  switch (emu_run_next_draw()) {
    case script_draw::chance: return true;
    case script_draw::sensor: return exec_stub_sensor_drawn(script_sensor_of(script_st()));
    default: return false;
  }
}

bool emu_draw_jumps(const script_record& st, uint16_t drawn) {
  return script_draw_jumps(st, drawn, exec_stub_sensor_reading(drawn));
}

void emu_execution(int32_t H) {
  emu_running.store(1);
  emu_run_trace_banner();
  emu_run_start();
  emu_run_end end(H);
  // With H = 1, the step that starts from the home position is counted first, still runs and
  // prints its line, and then the loop ends.
  while (end.goes_on()) {
    // Looked at between steps only, so a signal never cuts a step's trace short.
    if (emu_signal.load(std::memory_order_relaxed) != 0) emu_end_by_signal();
    // Standard output is gone: nothing of the run can be seen any more.
    if (emu_out_failed()) throw emu_stop{};
    end.before_step(loop.state);
    emu_run_step();
  }
}

uint64_t emu_run_trace_lines() { return exec_stub_trace_count(); }

// A new member that affects later steps belongs here, in emu_run_restore and in emu_run_hash.
void emu_run_save(emu_run_state& state) {
  state.random = random_save();
  state.cursor = mem_save();
  state.script = script_read_save();
  state.turnouts = if_toq_save();
  state.pattern_state = loop.state;
  state.directions = exec_stub_save();
  state.model = layout_model_save();
}

// Image, labels and selected pattern must be those of the save. The last step's report is not
// rolled back either.
void emu_run_restore(const emu_run_state& state) {
  random_restore(state.random);
  mem_restore(state.cursor);
  script_read_restore(state.script);
  if_toq_restore(state.turnouts);
  loop.state = state.pattern_state;
  exec_stub_restore(state.directions);
  layout_model_restore(state.model);
}

uint64_t emu_run_hash(const emu_run_state& state) {
  state_hasher hasher;
  hasher.add(state.random.y16);
  hasher.add(state.random.y8);
  hasher.add(state.cursor.memsize);
  hasher.add(state.cursor.memaddr);
  const script_record& st = state.script.st;
  // Going through uint32_t keeps a negative value from filling the upper half of the word: -1 adds
  // 0xFFFFFFFF.
  hasher.add(static_cast<uint32_t>(st.state));
  for (uint8_t p : st.param) hasher.add(p);
  hasher.add(st.line);
  hasher.add(state.script.lineno);
  for (const if_toq_entry& e : state.turnouts.queue) {
    hasher.add(e.id);
    hasher.add(static_cast<uint32_t>(e.direction));
  }
  hasher.add(state.turnouts.nitems);
  hasher.add(state.turnouts.head);
  hasher.add(state.turnouts.tail);
  hasher.add(state.turnouts.sw_tmr);
  hasher.add(static_cast<uint32_t>(state.pattern_state));
  for (int32_t dir : state.directions.trackdir) hasher.add(static_cast<uint32_t>(dir));
  for (int32_t dir : state.directions.turnout) hasher.add(static_cast<uint32_t>(dir));
  // Without a layout model its members are left out, which saves work on each hash.
  if (state.model.attached) {
    const layout_model_state& m = state.model;
    hasher.add(static_cast<uint32_t>(m.piece));
    hasher.add(static_cast<uint64_t>(m.at_um));
    // Small members share one word, each shifted to its own bits: faces 1 and motion 2, with the
    // rest 0, give 0x201.
    hasher.add(static_cast<uint64_t>(m.faces) | static_cast<uint64_t>(m.motion) << 8 |
               uint64_t{m.motor_on} << 16 | uint64_t{m.braking} << 17 | uint64_t{m.speed_step} << 24 |
               uint64_t{m.profile} << 32 | uint64_t{m.brake_sensor} << 40 | uint64_t{m.stop_sensor} << 48);
    hasher.add(static_cast<uint64_t>(m.speed_um_s));
    hasher.add(static_cast<uint64_t>(m.travelled_um));
    hasher.add(uint64_t{m.track_reverse[0]} | uint64_t{m.track_reverse[1]} << 8);
    for (uint64_t word : m.turnout_reverse) hasher.add(word);
  }
  return hasher.done();
}
