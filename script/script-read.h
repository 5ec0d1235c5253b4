// Script line reader: reads, classifies and checks one script line at the cursor.
#pragma once
#include <cstdint>

// Kinds of line read, and the interpreter's own states, in script_st.state.
enum : int32_t {
  SCRIPT_NEXT = 0,          // interpreter: read the next line
  SCRIPT_UNKNOWN = 1,       // nothing recognised
  SCRIPT_END = 2,           // '/'
  SCRIPT_COMMENT = 3,       // '#'
  SCRIPT_LABEL = 4,         // ':n:'
  SCRIPT_JUMP = 5,          // J
  SCRIPT_JUMP_RANDOM = 6,   // ?
  SCRIPT_JUMP_SENSOR = 7,   // $
  SCRIPT_MOTOR = 8,         // M
  SCRIPT_TRACK = 9,         // D
  SCRIPT_TURNOUT = 10,      // T
  SCRIPT_TURNOUT_WAIT = 11, // U
  SCRIPT_RUN_UNTIL = 12,    // R
  SCRIPT_RUN_TO = 13,       // X
  SCRIPT_MOTOR_WAIT = 14,   // interpreter: waiting for the motor
  SCRIPT_ACCESSORY = 15,    // A
  SCRIPT_STAY = 16,         // S
  SCRIPT_STAY_ABS = 17,     // Z
  SCRIPT_STAY_WAIT = 18,    // interpreter: waiting for a stay to end
};

// Probability of '?' in tenths: 0 never jumps, SCRIPT_PROB_CERTAIN always
// jumps (without a draw).
inline constexpr uint8_t SCRIPT_PROB_CERTAIN = 10;

// What a line's first byte begins, as the reader tells lines apart.
enum class script_line_start : uint8_t {
  none,       // no kind of line
  statement,  // a blank
  label,      // ':'
  comment,    // '#'
  end,        // '/'
};
script_line_start script_line_start_of(uint8_t first);

// Modes of script_read: which checks apply.
enum : uint8_t {
  SCRIPT_MODE_SYNTAX = 1,   // pass 1: every syntax error; records labels
  SCRIPT_MODE_VERIFY = 2,   // pass 2: jumps to undefined labels
  SCRIPT_MODE_EXEC = 3,     // execution
};

struct script_record {
  int32_t state = SCRIPT_NEXT;
  uint8_t param[4]{};  // entries beyond the statement's parameters keep older values
  uint16_t line = 0;   // number of the line being read
  bool operator==(const script_record&) const = default;
};

// What decides the next line read: the record and the line counter, one per
// thread. The label table is kept apart: it is fixed once pass 1 has run.
struct script_read_state {
  script_record st;
  uint16_t lineno = 1;
  bool operator==(const script_read_state&) const = default;
};

// The engine's one record, as the last read (or the interpreter) left it.
const script_record& script_st();
// The interpreter's and the passes' way to set the record's state.
void script_state_set(int32_t state);

inline constexpr int SCRIPT_LABELS = 64;
inline constexpr uint16_t SCRIPT_LABEL_UNDEFINED = 0xFFFF;
// Address of each label's ':' and its line number, by label number
// (label < SCRIPT_LABELS); SCRIPT_LABEL_UNDEFINED and 0 for a label not defined.
uint16_t script_label_memaddr(uint8_t label);
uint16_t script_label_lineno(uint8_t label);
// Every label undefined (the start of pass 1).
void script_labels_clear();

// Reads the line at the cursor. Errors are fatal; in modes 2 and 3 a line that
// is not recognised leaves state SCRIPT_UNKNOWN.
void script_read(uint8_t mode);

// Where the parts of the line last read lie in script memory, as the reader
// met them. The passes' reads (modes 1 and 2) keep them, execution's do not;
// a read that stops at a fault keeps those it met before it. A label line's
// number counts as its one parameter.
struct script_parts {
  uint32_t start = 0;   // the line's first byte
  uint32_t letter = 0;  // a statement's letter
  uint8_t count = 0;    // parameters met
  uint32_t param[4]{};      // where each parameter's digits start (or would)
  uint32_t param_end[4]{};  // just past its digits
  uint32_t end = 0;     // where ';' (a label's second ':') is due
};
const script_parts& script_read_parts();
// Reads a statement at the cursor as a statement line's text after its first
// blank: blanks, the letter, its parameters and ';', checked as in `mode`.
// For the companions, which ask whether other text reads as a statement.
void script_read_statement(uint8_t mode);
// Line 1, cursor at 0.
void script_rewind();
bool script_eof();
// Cursor and line number to a label's line (label < SCRIPT_LABELS).
void script_jump(uint8_t label);
// Cursor and line counter to a given line start.
void script_seek(uint16_t address, uint16_t line);
// The line counter: the number of the line at the cursor.
uint16_t script_lineno();

script_read_state script_read_save();
void script_read_restore(const script_read_state& state);
// Record, line counter and label table back to their start.
void script_read_reset();
