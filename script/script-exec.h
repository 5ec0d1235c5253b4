// Script interpreter: carries out the script one small action per step.
#pragma once
#include <cstdint>

// Pattern state of a running script; the home position is FSM_HOME.
inline constexpr int32_t SCRIPT_RUNNING = 10;

// One step on script_st.state: SCRIPT_RUNNING, or FSM_HOME right after a
// label 0 line (the home position) has been carried out. The step is the one
// the statement table's row for the record's kind names.
int32_t script_exec();

struct script_record;

// One interpreter step from a record of one kind: what it does to the
// controller and to the record (its next state), and the pattern state it
// returns, as script_exec does.
using script_step_fn = int32_t (*)(const script_record& st);

// The steps the table's rows name (script-table.h), one per kind of record.
namespace script_steps {
int32_t read_line(const script_record& st);  // read the line at the cursor
int32_t past_text(const script_record& st);  // stop the train, internal error
int32_t comment(const script_record& st);
int32_t label(const script_record& st);
int32_t jump(const script_record& st);
int32_t chance_jump(const script_record& st);
int32_t sensor_jump(const script_record& st);
int32_t motor(const script_record& st);
int32_t track(const script_record& st);
int32_t turnout(const script_record& st);
int32_t turnout_wait(const script_record& st);
int32_t run_until(const script_record& st);
int32_t run_to(const script_record& st);
int32_t motor_wait(const script_record& st);
int32_t accessory(const script_record& st);
int32_t stay(const script_record& st);
int32_t stay_abs(const script_record& st);
int32_t stay_wait(const script_record& st);
}  // namespace script_steps

// How the value a step draws decides its jump: the interpreter's own rule,
// looked up once per record (script_jump_rule_of) by whoever decides many.
// The checker, its sweep and its explanations ask it instead of knowing the
// rule themselves; the draw a step makes is the table's (script_step_draw).
struct script_jump_rule {
  uint8_t kind = 0;        // 0 decides no jump, 1 a chance ('?'), 2 a sensor ('$')
  uint16_t threshold = 0;  // chance: a value drawn below it jumps
  uint8_t reading = 0;     // sensor: the reading that jumps
  bool jumps(uint16_t drawn, int sensor_reading) const {
    if (kind == 1) return drawn < threshold;
    return kind == 2 && sensor_reading == reading;
  }
};
script_jump_rule script_jump_rule_of(const script_record& st);

// The sensor a '$' record reads.
uint8_t script_sensor_of(const script_record& st);

// The '?' threshold of a probability in tenths (below SCRIPT_PROB_CERTAIN): a
// value drawn below it jumps.
uint16_t script_chance_threshold(uint8_t tenths);

// Whether a step from this record that drew `drawn` jumps, given what the
// sensor read for a '$' (the hardware's reading, which the draw decides on a
// desktop). False for a step that does not jump on a draw.
bool script_draw_jumps(const script_record& st, uint16_t drawn, int sensor_reading);

// Whether the last interpreter step jumped: -1 when it was no '?' or '$', else
// 0 (went on) or 1 (jumped).
int8_t script_last_jump();
