// Script interpreter: carries out the script one small action per step.
#pragma once
#include <cstdint>

// Pattern state of a running script; the home position is FSM_HOME.
inline constexpr int32_t SCRIPT_RUNNING = 10;

// One step on script_st.state: SCRIPT_RUNNING, or FSM_HOME right after a
// label 0 line (the home position) has been carried out.
int32_t script_exec();

// What one interpreter step draws and decides. The checker, its sweep and its
// explanations ask these instead of knowing the rules themselves.
struct script_record;
enum class script_draw : uint8_t;

// How the value a step draws decides its jump: the interpreter's own rule,
// looked up once per record (script_jump_rule_of) by whoever decides many.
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

// The draw the next step of the interpreter makes from this record: chance for
// a '?' that is not certain, sensor for '$', poll while the motor runs, else none.
script_draw script_step_draw(const script_record& st);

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
