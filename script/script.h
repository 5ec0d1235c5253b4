// Script loading passes and controller start-up; the script pattern's entry
// (fsm_script_next) is declared with the dispatcher in control/fsm.h.
#pragma once
#include <cstdint>

// Pass 1: syntax check of the whole script and the label table.
void script_intern_labels();
// Pass 2: every jump names a defined label, and the end of the script cannot
// be reached by falling through.
void script_verify();
// Controller start-up: probe the script EEPROM, select 64 KiB, both passes.
void script_init();
