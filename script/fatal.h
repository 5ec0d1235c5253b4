// Fatal-error reporters of the script engine: the controller's error stop. The
// emulator implements them (emulator/fatal-stub); none of them returns.
#pragma once
#include <cstdint>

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

// "FATAL ERROR (code)"
[[noreturn]] void fatal(uint8_t code);
// "FATAL ERROR (code) AT LINE n. message"
[[noreturn]] void fatal_s(uint8_t code, uint16_t line, const char* message);
// As fatal_s, then ": " and the character itself, even a control character.
[[noreturn]] void fatal_sc(uint8_t code, uint16_t line, const char* message, uint8_t ch);
// As fatal_s, then ": " and the value.
[[noreturn]] void fatal_si(uint8_t code, uint16_t line, const char* message, uint16_t value);
