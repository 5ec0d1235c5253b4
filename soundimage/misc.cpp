// Byte emitters for the sound image.
#include "soundimage/misc.h"

// Wider values are laid out in a local array before one fwrite, so the host's byte order never
// reaches the stream.
bool emit_8bit(FILE* out, uint8_t value) { return std::fputc(value, out) != EOF; }

bool emit_16bit(FILE* out, uint16_t value) {
  uint8_t bytes[2];
  put_16bit(bytes, 0, value);
  return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}

bool emit_32bit(FILE* out, uint32_t value) {
  uint8_t bytes[4];
  put_32bit(bytes, 0, value);
  // A partial write, say 3 of 4 bytes, also returns false.
  return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}
