// The parts of a script line as the engine's reader places them, with the
// numbers they hold: for the checker over the script it loaded, and for the
// language server over a document of any length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/session.h"

// The column a user counts (from 1) of the byte at pos on the line that
// starts at line_start: what every diagnostic of a script shows.
constexpr uint32_t column_of(uint32_t pos, uint32_t line_start) { return pos - line_start + 1; }

// A number of a line as the reader met it: where its digits lie, what they
// say as written and as the reader keeps them.
struct line_number {
  uint32_t pos = 0;  // where its digits start (or would)
  uint32_t digits = 0;
  uint32_t written = 0;  // the digits' value, saturated at 999999
  uint8_t value = 0;     // reduced to 8 bits, as the reader keeps it
  bool blank_before = false;
};

// A line's parts as the reader's own read of it placed them
// (script_read_parts); a label line's number is its one parameter.
struct line_parts {
  uint32_t letter_pos = 0;
  int letter = -1;  // -1 at the end of memory
  const script_statement* shape = nullptr;  // nullptr for no statement
  int count = 0;  // parameters met
  line_number params[4];
  int missing = -1;      // the parameter where ';' came instead, or -1
  uint32_t end_pos = 0;  // where ';' (a label's second ':') is due
  int end_byte = -1;     // the byte there, -1 at the end of memory
};

// The reader's places with the bytes they hold: bytes[address] for an
// address below size, -1 from size on.
line_parts line_parts_of(const script_parts& read, const uint8_t* bytes, uint32_t size);

// A text of any length read line by line with the engine's reader, its
// places given in the text. The text is given to the engine once; a line the
// script memory does not reach is read from a later part of the text given
// in its place (a line longer than the memory is read up to the memory's end).
// Uses this thread's engine state.
class text_reader {
 public:
  explicit text_reader(std::string_view text);
  // The parts of the line from start to end (its line end or the text's end),
  // read as the verifying pass reads it.
  line_parts line_at(size_t start, size_t end);
  // Whether the text from pos to the line's end reads as a statement (a value
  // out of range still does), with its letter's place.
  bool reads_as_statement(size_t pos, size_t end, size_t& letter_pos);

 private:
  // The engine's memory holding the text from `from` on, up to `end` at least.
  void reach(size_t from, size_t end);
  line_parts placed(const script_parts& read) const;
  std::string_view text_;
  size_t base_ = 0;  // the text's place of the memory's first byte
  bool loaded_ = false;
};
