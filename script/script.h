// Script loading passes and controller start-up; the script pattern's entry
// (fsm_script_next) is declared with the dispatcher in control/fsm.h.
#pragma once
#include <cstdint>

// Pass 1: syntax check of the whole script and the label table.
void script_intern_labels();
// Pass 2: every jump names a defined label, and the end of the script cannot
// be reached by falling through.
void script_verify();
// Reachability as pass 2 decides it, line by line in the order of the text:
// a run falls through from line to line, a label line can be reached by a
// jump, and an unconditional jump is never fallen through. Pass 2 keeps one;
// so does the checker's own walk of pass 2, which goes on past errors.
struct script_reach {
  bool reachable = true;   // a run can fall through into the next line read
  uint16_t jump_line = 0;  // the jump that cut the fall-through off (0 while reachable)
  // Whether a run can be on a line of this kind, read next.
  bool reaches(int32_t kind) const;
  // After a line of this kind (not '/', where the reading stops).
  void after(int32_t kind, uint16_t line);
};

// At the end of pass 2: with the record at a '/' line that `reach` says a run
// can fall into, the fatal error of a reachable end (script_error::reachable_end).
void script_verify_end(const script_reach& reach);

// Controller start-up: probe the script EEPROM, select 64 KiB, both passes.
void script_init();
