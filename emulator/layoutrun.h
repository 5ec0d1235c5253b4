// layoutrun: command line, run loop, direction monitor and script-file run.
#pragma once
#include <cstdint>

// The run loop: steps the selected pattern and empties the turnout queue after
// every step, until the home position has been visited H times.
void emu_execution(int32_t H);
void layoutrun_builtin(int32_t H);
// Loads the script image (both passes, label list), then runs it.
void layoutrun_eeprom(int32_t H, const char* path);

// A command-line number: leading white space, a sign, digits up to the first
// non-digit; no digits give 0. Values beyond 32 bits saturate.
int32_t layoutrun_decimal(const char* text);

// The program: returns the exit status.
int layoutrun_main(int argc, char** argv);

// Test-only: all module state of a run back to program start.
void layoutrun_reset();
