// Pattern dispatcher and the built-in operation patterns.
#pragma once
#include <cstdint>

// Pattern states common to every pattern; working states start at 10.
inline constexpr int32_t FSM_START = 0;
inline constexpr int32_t FSM_HOME = 1;

// Selected pattern: 0 none, 1 shuttle, 2 endless, 3 reverse, 5 script.
enum : int32_t {
  OP_NONE = 0,
  OP_SHUTTLE = 1,
  OP_ENDLESS = 2,
  OP_REVERSE = 3,
  OP_SCRIPT = 5,
};

// Selects the pattern that fsm_next steps (one selection per thread).
void fsm_select(int32_t pattern);
int32_t fsm_pattern();

// One step of the selected pattern: returns the next state (0 for no pattern).
int32_t fsm_next(int32_t state);

// The built-in patterns look at the low 8 bits of the state only; a state
// they have no action for sends them back to the start.
int32_t fsm_shuttle_next(int32_t state);
int32_t fsm_endless_next(int32_t state);
int32_t fsm_reverse_next(int32_t state);

// The script pattern: pattern state 0 rewinds, 1 goes on after the home
// position, 10 runs one interpreter step. The script engine implements it.
int32_t fsm_script_next(int32_t state);

// Speed step and relative stay time of the built-in patterns.
inline constexpr uint8_t FSM_SPEEDSTEP = 32;
inline constexpr uint8_t FSM_STAYTIME = 32;
