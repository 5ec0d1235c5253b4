// Random source: small xorshift generators whose every draw shows in the trace.
#include "control/random.h"

namespace {

thread_local constinit random_state rnd;
thread_local constinit uint64_t draws = 0;

uint16_t next16(uint16_t y) {
  y = static_cast<uint16_t>(y ^ (y << 1));
  y = static_cast<uint16_t>(y ^ (y >> 5));
  y = static_cast<uint16_t>(y ^ (y << 2));
  return y;
}

// The state after k draws from the start state, for every k of one period
// (128 KiB).
struct random_sequence {
  uint16_t after[RANDOM_PERIOD16];
  random_sequence() {
    uint16_t y = random_state{}.y16;
    for (uint32_t k = 0; k < RANDOM_PERIOD16; ++k) {
      after[k] = y;
      y = next16(y);
    }
  }
};

const random_sequence& the_sequence() {
  // Initialised once, by whichever thread comes first; the others wait for it.
  static const random_sequence sequence;
  return sequence;
}

}  // namespace

uint16_t random_get16() {
  ++draws;
  rnd.y16 = next16(rnd.y16);
  return rnd.y16;
}

uint16_t random_peek16() { return next16(rnd.y16); }

uint64_t random_draws() { return draws; }

uint8_t random_get8() {
  uint8_t y = rnd.y8;
  y = static_cast<uint8_t>(y ^ (y << 1));
  y = static_cast<uint8_t>(y ^ (y >> 1));
  y = static_cast<uint8_t>(y ^ (y << 2));
  rnd.y8 = y;
  return y;
}

void random_skip16(uint32_t n) {
  for (uint32_t i = n % RANDOM_PERIOD16; i > 0; --i) random_get16();
}

void random_seed(uint32_t n) { rnd.y16 = the_sequence().after[n % RANDOM_PERIOD16]; }

uint16_t random_sequence_at(uint32_t n) { return the_sequence().after[n % RANDOM_PERIOD16]; }

const uint16_t* random_sequence_table() { return the_sequence().after; }

void random_reset() { rnd = {}; }

random_state random_save() { return rnd; }
void random_restore(const random_state& state) { rnd = state; }
