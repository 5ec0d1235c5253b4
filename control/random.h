// Random source: small xorshift generators whose every draw shows in the trace.
#pragma once
#include <cstdint>

// Period of random_get16: it runs through all 65535 non-zero states.
inline constexpr uint32_t RANDOM_PERIOD16 = 65535;

// The generators' state, one per thread.
struct random_state {
  uint16_t y16 = 1;
  uint8_t y8 = 1;
  bool operator==(const random_state&) const = default;
};

// Next value of the 16-bit generator (never 0). The state starts at 1, so the
// first values are 15, 85, 792.
uint16_t random_get16();

// The value the next random_get16 will give, without drawing it.
uint16_t random_peek16();

// Draws of random_get16 on this thread so far (counted apart from the state,
// which a save and a restore leave as it is).
uint64_t random_draws();

// Next value of the 8-bit generator (never 0); kept for the controller, unused here.
uint8_t random_get8();

// Discards n draws of random_get16. Works modulo the period, so any count
// costs at most 65534 steps and leaves the state that n single draws would.
void random_skip16(uint32_t n);

// Puts the 16-bit generator in the state that n draws from its start state
// leave (n modulo the period), in constant time: the whole sequence is a
// table built once per process, on first use, safely from any thread.
void random_seed(uint32_t n);

// The 16-bit state after n draws from the start state (n modulo the period),
// which is also the value the n-th draw gave: from the same table.
uint16_t random_sequence_at(uint32_t n);
// That table: RANDOM_PERIOD16 entries, entry n the state after n draws.
const uint16_t* random_sequence_table();

// Both generators back to their start state.
void random_reset();

random_state random_save();
void random_restore(const random_state& state);
