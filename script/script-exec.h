// Script interpreter: carries out the script one small action per step.
#pragma once
#include <cstdint>

// Pattern state of a running script; the home position is FSM_HOME.
inline constexpr int32_t SCRIPT_RUNNING = 10;

// One step on script_st.state: SCRIPT_RUNNING, or FSM_HOME right after a
// label 0 line (the home position) has been carried out.
int32_t script_exec();
