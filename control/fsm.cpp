// Pattern dispatcher: steps the pattern that the command line selected.
#include "control/fsm.h"

int32_t op_pattern = OP_NONE;

int32_t fsm_next(int32_t state) {
  switch (op_pattern) {
    case OP_SHUTTLE: return fsm_shuttle_next(state);
    case OP_ENDLESS: return fsm_endless_next(state);
    case OP_REVERSE: return fsm_reverse_next(state);
    case OP_SCRIPT: return fsm_script_next(state);
    default: return FSM_START;
  }
}
