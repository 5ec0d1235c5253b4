// Shuttle pattern: out to one end of the line, back to the other, stay, repeat.
#include "control/fsm.h"
#include "control/hardware.h"

// Runs a train out and back, one state per call: a state that starts a run or stay is followed by
// one that returns itself until it ends. Home leads to 16 and 17, then back to 10.
int32_t fsm_shuttle_next(int32_t state) {
  switch (static_cast<uint8_t>(state)) {
    case 0:
      ar_track1_dir_set(0);
      ar_motor_on();
      return 10;
    case 1: return 16;
    case 10:
      ar_motor_run_until(FSM_SPEEDSTEP, 1, 2, 1);
      return 11;
    case 11: return ar_motor_next() ? 11 : 12;
    case 12:
      ar_track1_dir_set(1);
      ar_stay_start(FSM_STAYTIME);
      return 13;
    case 13: return ar_stay_next() ? 13 : 14;
    case 14:
      ar_motor_run_until(FSM_SPEEDSTEP, 2, 3, 4);
      return 15;
    case 15: return ar_motor_next() ? 15 : FSM_HOME;
    case 16:
      // Undoes the reversal of state 12, since rejoining at 10 skips state 0.
      ar_track1_dir_set(0);
      ar_stay_start(FSM_STAYTIME);
      return 17;
    case 17: return ar_stay_next() ? 17 : 10;
    default: return FSM_START;
  }
}
