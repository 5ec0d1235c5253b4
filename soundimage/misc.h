// Byte emitters and little-endian readers for the sound image.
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
// guarantees that offset + 2 (or + 4) bytes lie inside the buffer.
uint16_t get_16bit(const uint8_t* buffer, size_t offset);
uint32_t get_32bit(const uint8_t* buffer, size_t offset);
