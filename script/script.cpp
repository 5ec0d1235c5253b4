// Script loading passes, controller start-up and the script pattern's entry.
#include "script/script.h"

#include "control/fsm.h"
#include "script/fatal.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"

namespace {

// Memory type 2: the controller's 64 KiB script EEPROM.
constexpr uint8_t MEM_TYPE_64K = 2;

}  // namespace

void script_intern_labels() {
  script_labels_clear();
  script_rewind();
  script_state_set(SCRIPT_NEXT);
  while (!script_eof() && script_st().state != SCRIPT_END) script_read(SCRIPT_MODE_SYNTAX);
}

void script_verify() {
  script_rewind();
  script_state_set(SCRIPT_NEXT);
  // Only a label line makes the following lines reachable again, and only
  // an unconditional jump makes them unreachable.
  bool reachable = true;
  while (!script_eof() && script_st().state != SCRIPT_END) {
    script_read(SCRIPT_MODE_VERIFY);
    if (script_st().state == SCRIPT_LABEL) reachable = true;
    if (script_st().state == SCRIPT_JUMP) reachable = false;
  }
  if (script_st().state == SCRIPT_END && reachable)
    fatal_s(FATAL_RANGE, script_st().line, "REACHABLITY TO END-OF-SCRIPT");
}

void script_init() {
  if (!mem_probe_device()) fatal(FATAL_NO_EEPROM);
  mem_init(MEM_TYPE_64K);
  script_intern_labels();
  script_verify();
}

int32_t fsm_script_next(int32_t state) {
  switch (state) {
    case FSM_START:
      script_rewind();
      script_state_set(SCRIPT_NEXT);
      return SCRIPT_RUNNING;
    case FSM_HOME: return SCRIPT_RUNNING;
    case SCRIPT_RUNNING: return script_exec();
    default: fatal(FATAL_INTERNAL);
  }
}
