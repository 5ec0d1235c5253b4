// Script loading passes, controller start-up and the script pattern's entry.
#include "script/script.h"

#include "control/fsm.h"
#include "script/fatal.h"
#include "script/mem.h"
#include "script/script-exec.h"
#include "script/script-read.h"
#include "script/script-table.h"

namespace {

// Memory type 2: the controller's 64 KiB script EEPROM.
constexpr uint8_t MEM_TYPE_64K = 2;

}  // namespace

void script_intern_labels() {
  // A label kept from an earlier script would pass as defined in pass 2.
  script_labels_clear();
  script_rewind();
  // A SCRIPT_END left by an earlier read would stop the loop before its first line.
  script_state_set(SCRIPT_NEXT);
  while (!script_eof() && script_st().state != SCRIPT_END) script_read(SCRIPT_MODE_SYNTAX);
}

bool script_reach::reaches(int32_t kind) const {
  return reachable || script_flow_of(kind).entered;
}

void script_reach::after(int32_t kind, uint16_t line) {
  // Leaves reachable as the line before '/' set it, for script_verify_end to test.
  if (kind == SCRIPT_END) return;
  reachable = reaches(kind) && script_flow_of(kind).to_next;
  if (reachable)
    jump_line = 0;
  else if (jump_line == 0)
    jump_line = line;
}

void script_verify_end(const script_reach& reach) {
  if (script_st().state == SCRIPT_END && reach.reaches(SCRIPT_END))
    fatal_report({FATAL_RANGE, script_error::reachable_end, script_st().line, 0, 0,
                  script_read_parts().start, 0});
}

void script_verify() {
  script_rewind();
  script_state_set(SCRIPT_NEXT);
  script_reach reach;
  while (!script_eof() && script_st().state != SCRIPT_END) {
    script_read(SCRIPT_MODE_VERIFY);
    reach.after(script_st().state, script_st().line);
  }
  script_verify_end(reach);
}

void script_init() {
  if (!mem_probe_device()) fatal(FATAL_NO_EEPROM);
  mem_init(MEM_TYPE_64K);
  // Pass 1 must finish first: pass 2 looks up every label, including those defined further down.
  script_intern_labels();
  script_verify();
}

int32_t fsm_script_next(int32_t state) {
  switch (state) {
    case FSM_START:
      script_rewind();
      script_state_set(SCRIPT_NEXT);
      return SCRIPT_RUNNING;
    // Cursor and labels stay untouched, so the run goes on after the label 0 line.
    case FSM_HOME: return SCRIPT_RUNNING;
    case SCRIPT_RUNNING: return script_exec();
    default: fatal(FATAL_INTERNAL);
  }
}
