// Script interpreter: carries out the script one small action per step.
#include "script/script-exec.h"

#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/random.h"
#include "control/hardware.h"
#include "script/fatal.h"
#include "script/script-read.h"

namespace {

// Thresholds of the '?' jump: entry k = floor(k * 65535 / 10). A draw below
// the threshold jumps, so probability 0 never does; a certain jump draws nothing.
constexpr uint16_t prob10_table[SCRIPT_PROB_CERTAIN + 1] = {0,     6553,  13107, 19660, 26214, 32767,
                                       39321, 45874, 52428, 58981, 65535};

// Direction parameters of 'D' and 'T': 1 normal, 2 reverse.
constexpr uint8_t DIR_NORMAL = 1;
constexpr uint8_t DIR_REVERSE = 2;

int32_t after(int32_t state) {
  script_state_set(state);
  return SCRIPT_RUNNING;
}

}  // namespace

int32_t script_exec() {
  const script_record& st = script_st();
  const uint8_t* p = st.param;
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
        script_jump(p[0]);
      } else if (p[1] < SCRIPT_PROB_CERTAIN && random_get16() < prob10_table[p[1]]) {
        script_jump(p[0]);
      }
      return after(SCRIPT_NEXT);
    case SCRIPT_JUMP_SENSOR:
      if (if_sensor_get(p[1]) == p[2]) script_jump(p[0]);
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
      fatal_s(FATAL_INTERNAL, st.line, "INTERNAL ERROR");
  }
}
