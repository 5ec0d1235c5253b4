// Script interpreter: carries out the script one small action per step.
#include "script/script-exec.h"

#include <utility>

#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/random.h"
#include "control/hardware.h"
#include "script/fatal.h"
#include "script/script-read.h"
#include "script/script-table.h"

namespace {

// Thresholds of the '?' jump: entry k = floor(k * 65535 / 10). A draw below
// the threshold jumps, so probability 0 never does; a certain jump draws nothing.
constexpr uint16_t prob10_table[SCRIPT_PROB_CERTAIN + 1] = {0,     6553,  13107, 19660, 26214, 32767,
                                       39321, 45874, 52428, 58981, 65535};

// Direction parameters of 'D' and 'T': 1 normal, 2 reverse.
constexpr uint8_t DIR_NORMAL = 1;
constexpr uint8_t DIR_REVERSE = 2;

// What the last step decided on a jump (script_last_jump).
thread_local constinit int8_t last_jump = -1;

int32_t after(int32_t state) {
  script_state_set(state);
  return SCRIPT_RUNNING;
}

void jump_if(bool taken, uint8_t label) {
  last_jump = taken ? 1 : 0;
  if (taken) script_jump(label);
}

}  // namespace

uint16_t script_chance_threshold(uint8_t tenths) { return prob10_table[tenths]; }

script_jump_rule script_jump_rule_of(const script_record& st) {
  script_jump_rule rule;
  switch (script_step_draw(st)) {
    case script_draw::chance:
      rule.kind = 1;
      rule.threshold = script_chance_threshold(st.param[1]);
      break;
    case script_draw::sensor:
      rule.kind = 2;
      rule.reading = st.param[2];
      break;
    default: break;
  }
  return rule;
}

bool script_draw_jumps(const script_record& st, uint16_t drawn, int sensor_reading) {
  return script_jump_rule_of(st).jumps(drawn, sensor_reading);
}

int8_t script_last_jump() { return last_jump; }

uint8_t script_sensor_of(const script_record& st) { return st.param[1]; }

namespace script_steps {

int32_t read_line(const script_record&) {
  script_read(SCRIPT_MODE_EXEC);
  return SCRIPT_RUNNING;
}

// Only reached past the recognised text (the passes rule that out for a
// script ending in '/'): stop the train before reporting.
int32_t past_text(const script_record& st) {
  ar_motor_off();
  fatal_report({FATAL_INTERNAL, script_error::internal, st.line, 0, 0, 0, 0});
}

int32_t comment(const script_record&) { return after(SCRIPT_NEXT); }

int32_t label(const script_record& st) {
  script_state_set(SCRIPT_NEXT);
  return st.param[0] == 0 ? FSM_HOME : SCRIPT_RUNNING;
}

int32_t jump(const script_record& st) {
  script_jump(st.param[0]);
  return after(SCRIPT_NEXT);
}

int32_t chance_jump(const script_record& st) {
  jump_if(script_chance_certain(st) || script_draw_jumps(st, random_get16(), 0), st.param[0]);
  return after(SCRIPT_NEXT);
}

int32_t sensor_jump(const script_record& st) {
  jump_if(script_draw_jumps(st, 0, if_sensor_get(script_sensor_of(st))), st.param[0]);
  return after(SCRIPT_NEXT);
}

int32_t motor(const script_record& st) {
  if (st.param[0] == 0) ar_motor_off();
  if (st.param[0] == 1) ar_motor_on();
  return after(SCRIPT_NEXT);
}

int32_t track(const script_record& st) {
  const int reverse = st.param[1] == DIR_REVERSE ? 1 : 0;
  if (st.param[0] == 1) ar_track1_dir_set(reverse);
  if (st.param[0] == 2) ar_track2_dir_set(reverse);
  return after(SCRIPT_NEXT);
}

int32_t turnout(const script_record& st) {
  if (st.param[1] == DIR_NORMAL) if_toq_set_normal(st.param[0]);
  if (st.param[1] == DIR_REVERSE) if_toq_set_reverse(st.param[0]);
  return after(SCRIPT_NEXT);
}

int32_t turnout_wait(const script_record&) {
  return after(if_toq_is_done() ? SCRIPT_NEXT : SCRIPT_TURNOUT_WAIT);
}

int32_t run_until(const script_record& st) {
  ar_motor_run_until(st.param[0], st.param[1], st.param[2], st.param[3]);
  return after(SCRIPT_MOTOR_WAIT);
}

int32_t run_to(const script_record& st) {
  ar_motor_run_to(st.param[0], st.param[1]);
  return after(SCRIPT_MOTOR_WAIT);
}

int32_t motor_wait(const script_record&) {
  const bool running = ar_motor_next();
  random_get16();  // every poll draws, whether the run has ended or not
  return after(running ? SCRIPT_MOTOR_WAIT : SCRIPT_NEXT);
}

int32_t accessory(const script_record& st) {
  if (st.param[1] == 0) if_accessary_off(st.param[0]);
  if (st.param[1] == 1) if_accessary_on(st.param[0]);
  return after(SCRIPT_NEXT);
}

int32_t stay(const script_record& st) {
  ar_stay_start(st.param[0]);
  return after(SCRIPT_STAY_WAIT);
}

int32_t stay_abs(const script_record& st) {
  ar_stay_abs_start(st.param[0]);
  return after(SCRIPT_STAY_WAIT);
}

int32_t stay_wait(const script_record&) { return after(ar_stay_next() ? SCRIPT_STAY_WAIT : SCRIPT_NEXT); }

}  // namespace script_steps

namespace {

// The step of one kind's row, called by name: the table is fixed when
// compiling, so the call is direct and the step can be inlined.
template <int32_t Kind>
int32_t step_of(const script_record& st) {
  constexpr script_step_fn step = script_behaviour_table.by_kind[Kind].step;
  return step(st);
}

// The step of the record's kind, any other value as a line not recognised.
// The comparisons become one jump table, as fast as a switch over the kinds.
template <int32_t... Kinds>
int32_t step_by_kind(const script_record& st, std::integer_sequence<int32_t, Kinds...>) {
  int32_t pattern_state = 0;
  const bool found = ((st.state == Kinds && (pattern_state = step_of<Kinds>(st), true)) || ...);
  return found ? pattern_state : step_of<SCRIPT_UNKNOWN>(st);
}

}  // namespace

int32_t script_exec() {
  last_jump = -1;
  return step_by_kind(script_st(), std::make_integer_sequence<int32_t, SCRIPT_KINDS>{});
}
