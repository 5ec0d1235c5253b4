// layoutrun: command line, signals and the script-file run.
#pragma once
#include <cstdint>

// The built-in pattern's run (the pattern is selected).
void layoutrun_builtin(int32_t H);
// Loads the script image (both passes, label list), then runs it.
void layoutrun_eeprom(int32_t H, const char* path);

// A command-line number: leading white space, a sign, digits up to the first
// non-digit; no digits give 0. Values beyond 32 bits saturate.
int32_t layoutrun_decimal(const char* text);

// The program: returns the exit status.
int layoutrun_main(int argc, char** argv);

// Test-only: the same as emu_run_reset.
void layoutrun_reset();
