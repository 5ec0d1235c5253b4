// Fatal-error reporters: the controller's error stop, as one line on standard output.
#pragma once
#include <cstdint>

// Ends a run early: thrown by every reporter once its line is printed, by the
// usage text and by an image file that cannot be opened. The driver catches
// it and ends the process, so tests and fuzzers can drive the engine in-process.
struct emu_stop {};

// Error codes of the script engine.
enum : uint8_t {
  FATAL_RANGE = 1,        // value out of range, missing parameters, reachable end
  FATAL_DIRECTIVE = 2,    // a line that begins no kind of line
  FATAL_STATEMENT = 3,    // a statement letter that is not in the table
  FATAL_SYNTAX = 4,       // malformed label line, parameters not closed by ';'
  FATAL_UNDEFINED = 5,    // jump to a label that is not defined
  FATAL_NO_EEPROM = 8,    // no script EEPROM answers on the bus
  FATAL_INTERNAL = 10,    // the interpreter is in a state it has no action for
};

// What the last reporter reported, recorded before its line is printed, so a
// checker can tell the error apart without reading the printed text.
enum class fatal_detail : uint8_t { none, character, value };
struct fatal_record {
  uint8_t code = 0;
  bool has_line = false;          // fatal(code) carries no line
  uint16_t line = 0;
  const char* message = nullptr;  // static text; nullptr for fatal(code)
  fatal_detail detail = fatal_detail::none;
  uint16_t value = 0;             // the character or the value
};
// The last report on this thread.
const fatal_record& fatal_last();

// "FATAL ERROR (code)"
[[noreturn]] void fatal(uint8_t code);
// "FATAL ERROR (code) AT LINE n. message"
[[noreturn]] void fatal_s(uint8_t code, uint16_t line, const char* message);
// As fatal_s, then ": " and the character itself, even a control character.
[[noreturn]] void fatal_sc(uint8_t code, uint16_t line, const char* message, uint8_t ch);
// As fatal_s, then ": " and the value.
[[noreturn]] void fatal_si(uint8_t code, uint16_t line, const char* message, uint16_t value);
