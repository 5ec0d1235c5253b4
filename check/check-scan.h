// The text of one script line as the line reader takes it apart: where the
// statement letter, each parameter and the closing ';' are. The checker needs
// these places for its columns and warnings; the reader itself keeps none.
#pragma once
#include <cstdint>

#include "session/session.h"

// The script memory as the cursor reads it: the file's bytes, erased (0xFF)
// past them, and nothing at or past the memory size.
struct scan_memory {
  const uint8_t* bytes = nullptr;  // size bytes
  uint32_t size = 0;
  // The byte at an address, or -1 at the end of memory.
  int at(uint32_t address) const { return address < size ? bytes[address] : -1; }
};

// A statement's letter, what its parameters mean and how it is written: the
// engine's own statement table.
using statement_shape = script_statement;
// nullptr for a letter that is no statement ('#' included).
const statement_shape* scan_statement_shape(int letter);

struct scan_param {
  uint32_t pos = 0;  // where its digits start (or would)
  uint32_t digits = 0;
  uint32_t written = 0;  // the digits' value, saturated at 999999
  uint8_t value = 0;     // reduced to 8 bits, as the reader keeps it
  bool blank_before = false;
};

struct scan_statement {
  uint32_t letter_pos = 0;
  int letter = -1;  // -1 at the end of memory
  const statement_shape* shape = nullptr;
  int count = 0;  // parameters read
  scan_param params[4];
  int missing = -1;      // the parameter where ';' came instead, or -1
  uint32_t end_pos = 0;  // the byte read where ';' is due
  int end_byte = -1;     // that byte, -1 at the end of memory
};

// A statement line that starts at start (its first byte is a blank), read as
// the reader does: blanks, letter, for each parameter blanks then digits,
// blanks, then the byte that must be ';'.
scan_statement scan_statement_at(const scan_memory& mem, uint32_t start);

// A label line at start (its first byte is ':'): the number after the ':'.
scan_param scan_label_at(const scan_memory& mem, uint32_t start);

// Whether the text from pos to the line's end begins with something written
// like a statement (blanks, a statement letter, its parameters, ';'); the
// letter's address in letter_pos when it does.
bool scan_looks_like_statement(const scan_memory& mem, uint32_t pos, uint32_t& letter_pos);

bool scan_is_blank(int ch);
