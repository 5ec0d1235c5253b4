// Reverse-loop pattern: through turnout 1 into the loop, back out reversed.
#include "control/fsm.h"
#include "control/if-toq.h"
#include "control/hardware.h"

// Drives one reversing-loop round as a state machine, called once per step with the state it last
// returned. Even working states start a run or stay and the odd state after each polls it, so the
// path is 0, 10 to 13, home, 14 to 16, then 10 again.
int32_t fsm_reverse_next(int32_t state) {
  switch (static_cast<uint8_t>(state)) {
    case 0:
      ar_track1_dir_set(0);
      ar_track2_dir_set(0);
      ar_motor_on();
      if_toq_set_normal(1);
      return 10;
    case 1: return 14;
    case 10:
      ar_motor_run_to(FSM_SPEEDSTEP, 3);
      return 11;
    case 11: return ar_motor_next() ? 11 : 12;
    case 12:
      ar_track1_dir_set(1);
      if_toq_set_reverse(1);
      ar_motor_run_until(FSM_SPEEDSTEP, 1, 1, 2);
      return 13;
    case 13: return ar_motor_next() ? 13 : FSM_HOME;
    case 14:
      ar_track1_dir_set(0);
      ar_stay_start(FSM_STAYTIME);
      return 15;
    case 15: return ar_stay_next() ? 15 : 16;
    case 16:
      // State 12 left turnout 1 reversed, and the repeat skips state 0.
      if_toq_set_normal(1);
      return 10;
    default: return FSM_START;
  }
}
