// Intel HEX output: the text form of a binary image that EEPROM programmers
// read. Data records of 16 bytes (type 00), an extended linear address
// record (type 04) before the first byte of each 64 KiB block past the first,
// and the end-of-file record (type 01).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t HEX_RECORD_BYTES = 16;

struct hex_writer {
  FILE* out = nullptr;
  uint64_t address = 0;  // of the first byte in `pending`
  uint8_t pending[HEX_RECORD_BYTES] = {};
  size_t count = 0;      // bytes in `pending`
  bool failed = false;   // a write to out failed
};

// Starts a HEX file at address 0.
void hex_begin(hex_writer* hex, FILE* out);
// Appends n bytes of the image; false once a write has failed.
bool hex_write(hex_writer* hex, const uint8_t* bytes, size_t n);
// Writes what is pending and the end-of-file record; false when any write
// failed.
bool hex_end(hex_writer* hex);
