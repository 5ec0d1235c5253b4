// Little-endian values: the one reader and writer of the 16- and 32-bit
// fields of WAV files and sound images, and the byte emitters of the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Each emitter writes its value least significant byte first and returns
// false when the stream refused a byte (the image is then incomplete).
bool emit_8bit(FILE* out, uint8_t value);
bool emit_16bit(FILE* out, uint16_t value);
bool emit_32bit(FILE* out, uint32_t value);

// Unsigned little-endian values at a byte offset of a buffer; the caller
// guarantees that offset + 2 (or + 4) bytes lie inside the buffer. Inline:
// the WAV chunk walk reads millions of chunk headers.
inline uint16_t get_16bit(const uint8_t* buffer, size_t offset) {
  return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

inline uint32_t get_32bit(const uint8_t* buffer, size_t offset) {
  return static_cast<uint32_t>(buffer[offset]) | (static_cast<uint32_t>(buffer[offset + 1]) << 8) |
         (static_cast<uint32_t>(buffer[offset + 2]) << 16) |
         (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}

// Stores value at a byte offset of a buffer, least significant byte first.
inline void put_16bit(uint8_t* buffer, size_t offset, uint16_t value) {
  buffer[offset] = static_cast<uint8_t>(value);
  buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void put_32bit(uint8_t* buffer, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; i++) buffer[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
