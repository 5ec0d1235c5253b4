// Endless pattern: round the loop, stay at the home position, round again.
#include "control/fsm.h"
#include "control/hardware.h"

int32_t fsm_endless_next(int32_t state) {
  switch (static_cast<uint8_t>(state)) {
    case 0:
      ar_track1_dir_set(0);
      ar_motor_on();
      return 10;
    case 1: return 12;
    case 10:
      ar_motor_run_until(FSM_SPEEDSTEP, 1, 2, 1);
      return 11;
    case 11: return ar_motor_next() ? 11 : FSM_HOME;
    case 12:
      ar_stay_start(FSM_STAYTIME);
      return 13;
    case 13: return ar_stay_next() ? 13 : 10;
    default: return FSM_START;
  }
}
