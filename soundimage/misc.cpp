// Byte emitters and little-endian readers for the sound image.
#include "soundimage/misc.h"

static bool emit_bytes(FILE* out, uint32_t value, size_t width) {
  uint8_t bytes[4];
  for (size_t i = 0; i < width; i++) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return std::fwrite(bytes, 1, width, out) == width;
}

bool emit_8bit(FILE* out, uint8_t value) { return emit_bytes(out, value, 1); }
bool emit_16bit(FILE* out, uint16_t value) { return emit_bytes(out, value, 2); }
bool emit_32bit(FILE* out, uint32_t value) { return emit_bytes(out, value, 4); }

uint16_t get_16bit(const uint8_t* buffer, size_t offset) {
  return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

uint32_t get_32bit(const uint8_t* buffer, size_t offset) {
  return static_cast<uint32_t>(buffer[offset]) | (static_cast<uint32_t>(buffer[offset + 1]) << 8) |
         (static_cast<uint32_t>(buffer[offset + 2]) << 16) |
         (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}
