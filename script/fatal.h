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

// Which fault a report is: the controller's words for it follow from this
// (script/script-error.h), and the companions tell faults apart by it.
enum class script_error : uint8_t {
  none,                 // fatal(code): the code alone
  directive_unknown,    // a line's first byte begins no kind of line
  directive_non_ascii,  // ... and is above 0x7F
  statement_unknown,    // a statement letter that is not in the table
  statement_non_ascii,  // ... above 0x7F
  missing_parameters,   // ';' where a parameter is due
  not_closed,           // parameters not closed by ';' (reported without a line)
  parameter_range,      // a parameter outside its letter's range rule
  label_undefined,      // a jump to a label that is not defined
  label_range,          // a label line's number above the last label
  label_syntax,         // a label line's number not closed by ':'
  reachable_end,        // a run can fall through to '/'
  internal,             // the interpreter has no action for its state
};

// One report of the engine: which fault, on which line, and where in script
// memory. The reporters take it as it stands; nothing in it is text.
struct script_fault {
  uint8_t code = 0;
  script_error error = script_error::none;
  uint16_t line = 0;
  uint8_t statement = 0;  // the statement's letter, for a fault in a statement
  uint8_t param = 0;      // the parameter's index in its statement
  uint32_t offset = 0;    // the address of the byte at fault (0 for a fault
                          // found in execution, whose reads keep no places)
  uint16_t value = 0;     // the character or the value the message ends in
};

// "FATAL ERROR (code)"
[[noreturn]] void fatal(uint8_t code);
// The fault's line: "FATAL ERROR (code) AT LINE n. message", for the faults
// that carry a line, with ": " and the character or value where it has one.
[[noreturn]] void fatal_report(const script_fault& fault);
