// Script loading passes, controller start-up and the script pattern's entry.
#pragma once
#include <cstdint>

// Pass 1: syntax check of the whole script and the label table.
void script_intern_labels();
// Pass 2: every jump names a defined label, and the end of the script cannot
// be reached by falling through.
void script_verify();
// Controller start-up: probe the script EEPROM, select 64 KiB, both passes.
void script_init();

// The script pattern of the dispatcher: pattern state 0 rewinds, 1 goes on
// after the home position, 10 runs one interpreter step.
int32_t fsm_script_next(int32_t state);
