// Script interpreter: carries out the script one small action per step.
#include "script/script-exec.h"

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

script_draw script_step_draw(const script_record& st) {
  if (st.state == SCRIPT_MOTOR_WAIT) return script_draw::poll;
  if (st.state == SCRIPT_JUMP_RANDOM && st.param[1] >= SCRIPT_PROB_CERTAIN) return script_draw::none;
  if (st.state == SCRIPT_JUMP_RANDOM || st.state == SCRIPT_JUMP_SENSOR) {
    return script_statement_of_kind(st.state)->draw;
  }
  return script_draw::none;
}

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

int32_t script_exec() {
  const script_record& st = script_st();
  const uint8_t* p = st.param;
  last_jump = -1;
  switch (st.state) {
    case SCRIPT_NEXT:
      script_read(SCRIPT_MODE_EXEC);
      return SCRIPT_RUNNING;
    case SCRIPT_COMMENT:
      return after(SCRIPT_NEXT);
    case SCRIPT_LABEL:
      script_state_set(SCRIPT_NEXT);
      return p[0] == 0 ? FSM_HOME : SCRIPT_RUNNING;
    case SCRIPT_JUMP:
      script_jump(p[0]);
      return after(SCRIPT_NEXT);
    case SCRIPT_JUMP_RANDOM:
      if (p[1] == SCRIPT_PROB_CERTAIN) {
        jump_if(true, p[0]);
      } else if (p[1] < SCRIPT_PROB_CERTAIN) {
        jump_if(script_draw_jumps(st, random_get16(), 0), p[0]);
      }
      return after(SCRIPT_NEXT);
    case SCRIPT_JUMP_SENSOR:
      jump_if(script_draw_jumps(st, 0, if_sensor_get(p[1])), p[0]);
      return after(SCRIPT_NEXT);
    case SCRIPT_MOTOR:
      if (p[0] == 0) ar_motor_off();
      if (p[0] == 1) ar_motor_on();
      return after(SCRIPT_NEXT);
    case SCRIPT_TRACK: {
      int reverse = p[1] == DIR_REVERSE ? 1 : 0;
      if (p[0] == 1) ar_track1_dir_set(reverse);
      if (p[0] == 2) ar_track2_dir_set(reverse);
      return after(SCRIPT_NEXT);
    }
    case SCRIPT_TURNOUT:
      if (p[1] == DIR_NORMAL) if_toq_set_normal(p[0]);
      if (p[1] == DIR_REVERSE) if_toq_set_reverse(p[0]);
      return after(SCRIPT_NEXT);
    case SCRIPT_TURNOUT_WAIT:
      return after(if_toq_is_done() ? SCRIPT_NEXT : SCRIPT_TURNOUT_WAIT);
    case SCRIPT_RUN_UNTIL:
      ar_motor_run_until(p[0], p[1], p[2], p[3]);
      return after(SCRIPT_MOTOR_WAIT);
    case SCRIPT_RUN_TO:
      ar_motor_run_to(p[0], p[1]);
      return after(SCRIPT_MOTOR_WAIT);
    case SCRIPT_MOTOR_WAIT: {
      bool running = ar_motor_next();
      random_get16();  // every poll draws, whether the run has ended or not
      return after(running ? SCRIPT_MOTOR_WAIT : SCRIPT_NEXT);
    }
    case SCRIPT_ACCESSORY:
      if (p[1] == 0) if_accessary_off(p[0]);
      if (p[1] == 1) if_accessary_on(p[0]);
      return after(SCRIPT_NEXT);
    case SCRIPT_STAY:
      ar_stay_start(p[0]);
      return after(SCRIPT_STAY_WAIT);
    case SCRIPT_STAY_ABS:
      ar_stay_abs_start(p[0]);
      return after(SCRIPT_STAY_WAIT);
    case SCRIPT_STAY_WAIT:
      return after(ar_stay_next() ? SCRIPT_STAY_WAIT : SCRIPT_NEXT);
    default:
      // Only reached past the recognised text (the passes rule that out for a
      // script ending in '/'): stop the train before reporting.
      ar_motor_off();
      fatal_report({FATAL_INTERNAL, script_error::internal, st.line, 0, 0, 0, 0});
  }
}
