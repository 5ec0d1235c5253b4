// Random source: small xorshift generators whose every draw shows in the trace.
#include "control/random.h"

namespace {
uint16_t y16 = 1;
uint8_t y8 = 1;
}  // namespace

uint16_t random_get16() {
  y16 = static_cast<uint16_t>(y16 ^ (y16 << 1));
  y16 = static_cast<uint16_t>(y16 ^ (y16 >> 5));
  y16 = static_cast<uint16_t>(y16 ^ (y16 << 2));
  return y16;
}

uint8_t random_get8() {
  y8 = static_cast<uint8_t>(y8 ^ (y8 << 1));
  y8 = static_cast<uint8_t>(y8 ^ (y8 >> 1));
  y8 = static_cast<uint8_t>(y8 ^ (y8 << 2));
  return y8;
}

void random_skip16(uint32_t n) {
  for (uint32_t i = n % RANDOM_PERIOD16; i > 0; --i) random_get16();
}

void random_reset() {
  y16 = 1;
  y8 = 1;
}
