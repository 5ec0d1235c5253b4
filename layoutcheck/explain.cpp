// One seed's run, explained.
#include "layoutcheck/explain.h"

#include <stdexcept>
#include <string>

#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/random.h"
#include "emulator/emu-out.h"
#include "emulator/fatal-stub.h"
#include "emulator/layoutrun.h"
#include "emulator/mem-stub.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script.h"

namespace {

thread_local std::ostream* explain_out = nullptr;

void to_out(const char* data, size_t n) {
  if (explain_out != nullptr) explain_out->write(data, static_cast<std::streamsize>(n));
}

// The values the run will draw, one step ahead of the engine: the same
// generator on its own copy of the state, advanced at exactly the steps that
// draw. Its outcome is checked against the engine's after every jump.
struct draw_forecast {
  uint16_t y = 1;
  uint16_t next() const {
    uint16_t v = static_cast<uint16_t>(y ^ (y << 1));
    v = static_cast<uint16_t>(v ^ (v >> 5));
    return static_cast<uint16_t>(v ^ (v << 2));
  }
  void advance() { y = next(); }
};

// Threshold of '?' with probability k in tenths: a draw below it jumps.
uint16_t jump_threshold(uint8_t k) { return static_cast<uint16_t>(uint32_t{k} * 65535 / 10); }

void text(const std::string& s) { emu_out_bytes(s.data(), s.size()); }

void note(uint16_t line, const std::string& what) {
  text(std::string(EXPLAIN_MARK) + "LINE " + std::to_string(line) + ": " + what);
  emu_out_line_end();
}

std::string jump_text(uint8_t label) {
  return "jump to label " + std::to_string(label) + " (LINE " +
         std::to_string(script_label_lineno[label]) + ")";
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

// What the step about to be taken draws and decides, written after it.
// Returns whether the step draws a value.
bool explain_step(const script_record& before, draw_forecast& forecast, bool& jumps) {
  const uint8_t* p = before.param;
  jumps = false;
  switch (before.state) {
    case SCRIPT_JUMP_RANDOM: {
      if (p[1] == 10) {
        jumps = true;
        note(before.line,
             statement(before) + ": probability 10 in 10, no draw: " + jump_text(p[0]));
        return false;
      }
      if (p[1] > 10) return false;
      uint16_t r = forecast.next();
      uint16_t threshold = jump_threshold(p[1]);
      jumps = r < threshold;
      note(before.line, statement(before) + ": drew " + std::to_string(r) +
                            (jumps ? ", below" : ", not below") + " threshold " +
                            std::to_string(threshold) + " (probability " + std::to_string(p[1]) +
                            " in 10): " + (jumps ? jump_text(p[0]) : "no jump"));
      return true;
    }
    case SCRIPT_JUMP_SENSOR: {
      uint16_t r = forecast.next();
      int value = (r & 1) == 0 ? 1 : 0;
      jumps = value == p[2];
      note(before.line, statement(before) + ": sensor " + std::to_string(p[1]) + " read " +
                            std::to_string(value) + " (drew " + std::to_string(r) +
                            (value ? ", even" : ", odd") + "), jumps on " + std::to_string(p[2]) +
                            ": " + (jumps ? jump_text(p[0]) : "no jump"));
      return true;
    }
    case SCRIPT_MOTOR_WAIT:
      note(before.line, "the run ends at its first poll, which drew " +
                            std::to_string(forecast.next()) + " (not used)");
      return true;
    default:
      return false;
  }
}

}  // namespace

explain_end explain_run(const std::string& image, const explain_options& options,
                        std::ostream& out) {
  // Standard output gets the engine back however the run ends.
  struct sink_guard {
    explicit sink_guard(std::ostream& o) {
      explain_out = &o;
      emu_out_set_sink(&to_out);
    }
    ~sink_guard() {
      emu_out_flush();
      emu_out_set_sink(nullptr);
      explain_out = nullptr;
    }
  } guard(out);
  layoutrun_reset();
  op_pattern = OP_SCRIPT;
  explain_end end = explain_end::home;
  try {
    // The passes print nothing for a script that passes them (layoutrun's
    // banners are its own); a fatal line of theirs ends the explanation.
    mem_emu_load(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    script_intern_labels();
    script_verify();

    draw_forecast forecast;
    for (uint32_t i = options.seed % RANDOM_PERIOD16; i > 0; --i) forecast.advance();
    random_skip16(options.seed);
    script_rewind();
    script_st.state = SCRIPT_NEXT;

    text("*** EXECUTION TRACE");
    emu_out_line_end();
    int32_t ar_state = FSM_START;
    int32_t count = 0;
    uint64_t steps = 0;
    while (count < options.homes) {
      if (ar_state == FSM_HOME) {
        text("HOME POSITION");
        emu_out_line_end();
        ++count;
      }
      if (options.max_steps != 0 && steps == options.max_steps) {
        note(script_st.line, "no " + std::to_string(options.homes) + " home visits in " +
                                 std::to_string(steps) +
                                 " steps: stopped here (layoutrun runs on)");
        end = explain_end::step_budget;
        break;
      }
      const script_record before = script_st;
      const bool scripted = ar_state == SCRIPT_RUNNING;
      ar_state = fsm_next(ar_state);
      if_toq_drain();
      ++steps;
      if (!scripted) continue;
      bool jumps = false;
      if (explain_step(before, forecast, jumps)) forecast.advance();
      // A jump leaves the cursor on the label's line; a jump that was not
      // taken leaves it after the jump's own line, which only a label right
      // below could share.
      if (before.state == SCRIPT_JUMP_RANDOM || before.state == SCRIPT_JUMP_SENSOR) {
        bool on_label = mem_addr_get() == script_label_memaddr[before.param[0]];
        if (jumps != on_label && (jumps || script_label_lineno[before.param[0]] != before.line + 1))
          throw std::logic_error("explain: the forecast draw disagrees with the run");
      }
    }
  } catch (const emu_stop&) {
    end = explain_end::fatal;
  }
  return end;
}
