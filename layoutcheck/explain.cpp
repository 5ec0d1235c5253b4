// One seed's run, explained.
#include "layoutcheck/explain.h"

#include <stdexcept>
#include <string>

#include "control/fsm.h"
#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/emu-run.h"
#include "emulator/fatal-stub.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script.h"

namespace {

void to_out(void* context, const char* data, size_t n) {
  static_cast<std::ostream*>(context)->write(data, static_cast<std::streamsize>(n));
}

// The value the next draw of the random source will give, without drawing it.
uint16_t next_draw() {
  const random_state saved = random_save();
  const uint16_t value = random_get16();
  random_restore(saved);
  return value;
}

// Threshold of '?' with probability k in tenths: a draw below it jumps.
uint16_t jump_threshold(uint8_t k) { return static_cast<uint16_t>(uint32_t{k} * 65535 / 10); }

void text(const std::string& s) { emu_out_bytes(s.data(), s.size()); }

void note(uint16_t line, const std::string& what) {
  text(std::string(EXPLAIN_MARK) + "LINE " + std::to_string(line) + ": " + what);
  emu_out_line_end();
}

std::string jump_text(uint8_t label) {
  return "jump to label " + std::to_string(label) + " (LINE " +
         std::to_string(script_label_lineno(label)) + ")";
}

std::string statement(const script_record& r) {
  switch (r.state) {
    case SCRIPT_JUMP_RANDOM:
      return "'? " + std::to_string(r.param[0]) + " " + std::to_string(r.param[1]) + "'";
    case SCRIPT_JUMP_SENSOR:
      return "'$ " + std::to_string(r.param[0]) + " " + std::to_string(r.param[1]) + " " +
             std::to_string(r.param[2]) + "'";
    default:
      return "";
  }
}

// What a step of the interpreter drew and decided, from the record it started
// from and the value its draw gives (r); nothing for a step that draws nothing.
void explain_step(const script_record& before, uint16_t r, bool& jumps) {
  const uint8_t* p = before.param;
  jumps = false;
  switch (before.state) {
    case SCRIPT_JUMP_RANDOM: {
      if (p[1] == 10) {
        jumps = true;
        note(before.line,
             statement(before) + ": probability 10 in 10, no draw: " + jump_text(p[0]));
        return;
      }
      if (p[1] > 10) return;
      uint16_t threshold = jump_threshold(p[1]);
      jumps = r < threshold;
      note(before.line, statement(before) + ": drew " + std::to_string(r) +
                            (jumps ? ", below" : ", not below") + " threshold " +
                            std::to_string(threshold) + " (probability " + std::to_string(p[1]) +
                            " in 10): " + (jumps ? jump_text(p[0]) : "no jump"));
      return;
    }
    case SCRIPT_JUMP_SENSOR: {
      int value = (r & 1) == 0 ? 1 : 0;
      jumps = value == p[2];
      note(before.line, statement(before) + ": sensor " + std::to_string(p[1]) + " read " +
                            std::to_string(value) + " (drew " + std::to_string(r) +
                            (value ? ", even" : ", odd") + "), jumps on " + std::to_string(p[2]) +
                            ": " + (jumps ? jump_text(p[0]) : "no jump"));
      return;
    }
    case SCRIPT_MOTOR_WAIT:
      note(before.line,
           "the run ends at its first poll, which drew " + std::to_string(r) + " (not used)");
      return;
    default:
      return;
  }
}

// Finds a run that has come back to a state it was in without a home visit
// in between, which proves that it loops for ever (the state holds all that
// decides the rest of the run). Brent's method: one saved state, saved again
// at steps 1, 2, 4, 8, ... after the last home visit, so the memory stays
// constant and the repeat is seen within about twice the loop's own length
// past its start.
struct loop_watch {
  emu_run_state saved;
  bool have_saved = false;
  uint64_t saved_trace_line = 0;
  uint64_t power = 1, since = 0;

  // After every step.
  bool repeats() {
    if (emu_run_pattern_state() == FSM_HOME) {
      have_saved = false;
      return false;
    }
    emu_run_state now;
    emu_run_save(now);
    if (have_saved && now == saved) return true;
    if (!have_saved || ++since == power) {
      if (have_saved) power *= 2;
      saved = now;
      saved_trace_line = emu_run_trace_lines();
      have_saved = true;
      since = 0;
    }
    return false;
  }
};

}  // namespace

explain_end explain_run(const std::string& image, const explain_options& options,
                        std::ostream& out) {
  // Standard output gets this thread's engine back however the run ends.
  struct sink_guard {
    explicit sink_guard(std::ostream& o) { emu_out_to_callback(&to_out, &o); }
    ~sink_guard() {
      emu_out_flush();
      emu_out_to_stdout();
    }
  } guard(out);
  explain_end end = explain_end::home;
  try {
    emu_run_reset();
    emu_run_load_memory(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    // The passes print nothing for a script that passes them (layoutrun's
    // banners are its own); a fatal line of theirs ends the explanation.
    script_intern_labels();
    script_verify();
    script_rewind();
    script_state_set(SCRIPT_NEXT);
    emu_run_seed(options.seed);

    text("*** EXECUTION TRACE");
    emu_out_line_end();
    emu_run_start();
    int32_t count = 0;
    uint64_t steps = 0;
    loop_watch watch;
    while (count < options.homes) {
      if (options.max_steps != 0 && steps == options.max_steps) {
        note(script_st().line, "no " + std::to_string(options.homes) + " home visits in " +
                                   std::to_string(steps) +
                                   " steps: stopped here (layoutrun runs on)");
        end = explain_end::step_budget;
        break;
      }
      if (emu_run_pattern_state() == FSM_HOME) ++count;
      const script_record before = script_st();
      const bool scripted = emu_run_pattern_state() == SCRIPT_RUNNING;
      const uint16_t draw = next_draw();
      emu_run_step();
      ++steps;
      if (watch.repeats()) {
        note(script_st().line, "the run is back in the state it was in after trace line " +
                                   std::to_string(watch.saved_trace_line) +
                                   ", with no home visit since: it never comes home"
                                   " (layoutrun runs on for ever)");
        end = explain_end::never_home;
        break;
      }
      if (!scripted) continue;
      bool jumps = false;
      explain_step(before, draw, jumps);
      // A jump leaves the cursor on the label's line; a jump that was not
      // taken leaves it after the jump's own line, which only a label right
      // below could share.
      if (before.state == SCRIPT_JUMP_RANDOM || before.state == SCRIPT_JUMP_SENSOR) {
        const bool on_label = mem_addr_get() == script_label_memaddr(before.param[0]);
        if (jumps != on_label && (jumps || script_label_lineno(before.param[0]) != before.line + 1))
          throw std::logic_error("explain: the annotated draw disagrees with the run");
      }
    }
  } catch (const emu_stop&) {
    end = explain_end::fatal;
  }
  return end;
}
