// Pattern dispatcher: steps the pattern that the command line selected.
#include "control/fsm.h"

namespace {

// Holds each thread's selected pattern and passes every step to that pattern's function; the
// caller keeps the pattern state and hands it back in.
struct fsm_state {
  int32_t op_pattern = OP_NONE;
};

thread_local constinit fsm_state fsm;

}  // namespace

void fsm_select(int32_t pattern) { fsm.op_pattern = pattern; }
int32_t fsm_pattern() { return fsm.op_pattern; }

int32_t fsm_next(int32_t state) {
  switch (fsm.op_pattern) {
    case OP_SHUTTLE: return fsm_shuttle_next(state);
    case OP_ENDLESS: return fsm_endless_next(state);
    case OP_REVERSE: return fsm_reverse_next(state);
    case OP_SCRIPT: return fsm_script_next(state);
    // With OP_NONE or an unlisted value such as 4, the state stays 0.
    default: return FSM_START;
  }
}
