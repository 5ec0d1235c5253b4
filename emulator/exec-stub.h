// Actuator and sensor stubs: every actuator command becomes one numbered trace
// line, preceded by the direction monitor's lines.
#pragma once
#include <cstdint>

#include "control/hardware.h"

// Directions recorded by the stubs (0 normal, 1 reverse), read by the monitor.
extern int32_t state_trackdir[2];
extern int32_t state_turnout[TURNOUT_COUNT + 1];  // indexed by id; entry 0 unused

// Directions dumped before every trace line (non-zero: dump it).
extern int32_t monitor_trackdir[2];
extern int32_t monitor_turnout[TURNOUT_COUNT + 1];  // indexed by id; entry 0 unused

// Clears the monitor flags and the recorded directions.
void monitor_init();
// Derives whether any direction is monitored; call once the flags are set.
void monitor_ready();
// Prints the monitored directions, as they are before the next command.
void monitor_dump();

// Prints the prefix of a trace line: the monitor lines, then "t (LINE n) ".
void pr_t();

// Test-only: make if_turnout_action report that it did (or did not) perform.
void exec_stub_set_turnout_result(bool performed);
// Test-only: trace numbering and recorded directions back to their start.
void exec_stub_reset();
