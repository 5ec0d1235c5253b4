// Script line reader: reads, classifies and checks one script line at the cursor.
#include "script/script-read.h"

#include "script/fatal.h"
#include "script/mem.h"
#include "script/script-table.h"

namespace {

struct script_label_table {
  uint16_t memaddr[SCRIPT_LABELS];
  uint16_t lineno[SCRIPT_LABELS];
  constexpr script_label_table() {
    for (int n = 0; n < SCRIPT_LABELS; ++n) {
      memaddr[n] = SCRIPT_LABEL_UNDEFINED;
      lineno[n] = 0;
    }
  }
};

struct script_reader {
  script_read_state run;
  script_label_table labels;
  script_parts parts;  // scratch of the passes' reads, outside the run state
};

thread_local constinit script_reader reader;

constexpr uint8_t LABEL_MAX = SCRIPT_LABELS - 1;

void script_next_line() {
  ++reader.run.lineno;
  mem_skip_to_eol();
}

uint8_t peek() {
  uint8_t ch = mem_read();
  mem_unread();
  return ch;
}

// The cursor, as a place in the text at or after `floor`: at the end of
// memory the look-ahead steps the cursor back onto text already placed.
uint32_t place_from(uint32_t floor) {
  const uint32_t address = mem_addr_get();
  return address < floor ? floor : address;
}

// Where a fault lies: the place the reader kept, when it keeps places.
template <bool Parts>
uint32_t place(uint32_t kept) {
  if constexpr (Parts) return kept;
  return 0;
}

template <bool Parts>
void check_param(uint8_t statement, char letter, uint8_t index, uint8_t mode, uint16_t line) {
  // A speed step (S) and an accessory id (A) take any value.
  const uint8_t value = reader.run.st.param[index];
  const script_param_rule* rule = script_param_rule_of(letter);
  if (rule == nullptr || rule->message == nullptr) return;
  const uint32_t offset = place<Parts>(reader.parts.param[index]);
  if (value < rule->low || value > rule->high)
    fatal_report({FATAL_RANGE, script_error::parameter_range, line, statement, index, offset, value});
  if (letter == 'L' && mode == SCRIPT_MODE_VERIFY &&
      reader.labels.memaddr[value] == SCRIPT_LABEL_UNDEFINED)
    fatal_report({FATAL_UNDEFINED, script_error::label_undefined, line, statement, index, offset, value});
}

// Within a statement a missing parameter comes first, then a missing ';',
// then the range rules in parameter order.
template <bool Parts>
void read_params(uint8_t statement, const char* letters, uint8_t mode, uint16_t line) {
  uint8_t count = 0;
  for (const char* p = letters; *p != '\0'; ++p, ++count) {
    mem_skip_space();
    if constexpr (Parts) {
      reader.parts.param[count] = mem_addr_get();
      reader.parts.count = static_cast<uint8_t>(count + 1);
    }
    uint8_t next = peek();
    if (mode == SCRIPT_MODE_SYNTAX && next == ';')
      fatal_report({FATAL_RANGE, script_error::missing_parameters, line, statement, count,
                    place<Parts>(reader.parts.param[count]), 0});
    reader.run.st.param[count] = mem_read_number();
    if constexpr (Parts) reader.parts.param_end[count] = place_from(reader.parts.param[count]);
  }
  mem_skip_space();
  if constexpr (Parts) reader.parts.end = place_from(count > 0 ? reader.parts.param_end[count - 1] : reader.parts.letter + 1);
  if (mem_read() != ';')
    fatal_report({FATAL_SYNTAX, script_error::not_closed, line, statement, count,
                  place<Parts>(reader.parts.end), 0});
  mem_unread();
  script_next_line();
  for (uint8_t i = 0; i < count; ++i) check_param<Parts>(statement, letters[i], i, mode, line);
}

template <bool Parts>
void read_statement(uint8_t mode, uint16_t line) {
  mem_skip_space();
  if constexpr (Parts) reader.parts.letter = mem_addr_get();
  uint8_t letter = mem_read();
  if (letter == '#') {
    reader.run.st.state = SCRIPT_COMMENT;
    script_next_line();
    return;
  }
  if (const script_statement* s = script_statement_of(letter)) {
    reader.run.st.state = s->kind;
    read_params<Parts>(letter, s->params, mode, line);
    return;
  }
  if (mode != SCRIPT_MODE_SYNTAX) return;
  const uint32_t offset = place<Parts>(reader.parts.letter);
  if (letter >= 0x80)
    fatal_report({FATAL_STATEMENT, script_error::statement_non_ascii, line, letter, 0, offset, letter});
  fatal_report({FATAL_STATEMENT, script_error::statement_unknown, line, letter, 0, offset, letter});
}

template <bool Parts>
void read_label(uint8_t mode, uint16_t line, uint16_t address) {
  reader.run.st.state = SCRIPT_LABEL;
  if constexpr (Parts) {
    reader.parts.param[0] = mem_addr_get();
    reader.parts.count = 1;
  }
  uint8_t n = mem_read_number();
  if constexpr (Parts) reader.parts.param_end[0] = reader.parts.end = mem_addr_get();
  if (mode == SCRIPT_MODE_SYNTAX && n > LABEL_MAX)
    fatal_report({FATAL_RANGE, script_error::label_range, line, 0, 0, place<Parts>(reader.parts.param[0]), n});
  // Looked at in every mode: at the end of memory the look-ahead steps back.
  uint8_t next = peek();
  if (mode == SCRIPT_MODE_SYNTAX && next != ':')
    fatal_report({FATAL_SYNTAX, script_error::label_syntax, line, 0, 0, place<Parts>(reader.parts.end), n});
  reader.run.st.param[0] = n;
  script_next_line();
  if (mode == SCRIPT_MODE_SYNTAX) {
    // A second definition of a label replaces the first.
    reader.labels.memaddr[n] = address;
    reader.labels.lineno[n] = line;
  }
}

template <bool Parts>
void read_line(uint8_t mode) {
  // The cursor never passes 0xFFFF here: the passes and the interpreter read
  // only while it is inside the (at most 64 KiB) script memory.
  const uint16_t address = static_cast<uint16_t>(mem_addr_get());
  const uint16_t line = reader.run.lineno;
  reader.run.st.line = line;
  reader.run.st.state = SCRIPT_UNKNOWN;
  if constexpr (Parts) reader.parts = {address, address, 0, {}, {}, address};

  uint8_t first = mem_read();
  switch (script_line_start_of(first)) {
    case script_line_start::statement:
      read_statement<Parts>(mode, line);
      return;
    case script_line_start::end:
      reader.run.st.state = SCRIPT_END;
      return;
    case script_line_start::label:
      read_label<Parts>(mode, line, address);
      return;
    case script_line_start::comment:
      reader.run.st.state = SCRIPT_COMMENT;
      script_next_line();
      return;
    case script_line_start::none:
      break;
  }
  if (mode != SCRIPT_MODE_SYNTAX) return;
  if (first >= 0x80)
    fatal_report({FATAL_DIRECTIVE, script_error::directive_non_ascii, line, 0, 0, address, first});
  fatal_report({FATAL_DIRECTIVE, script_error::directive_unknown, line, 0, 0, address, first});
}

}  // namespace

script_line_start script_line_start_of(uint8_t first) {
  if (mem_is_space(first)) return script_line_start::statement;
  switch (first) {
    case '/': return script_line_start::end;
    case ':': return script_line_start::label;
    case '#': return script_line_start::comment;
    default: return script_line_start::none;
  }
}

void script_read(uint8_t mode) {
  // Execution keeps no places: its reads cost what they did before.
  if (mode == SCRIPT_MODE_EXEC)
    read_line<false>(mode);
  else
    read_line<true>(mode);
}

const script_parts& script_read_parts() { return reader.parts; }

void script_read_statement(uint8_t mode) {
  const uint32_t address = mem_addr_get();
  reader.parts = {address, address, 0, {}, {}, address};
  reader.run.st.line = reader.run.lineno;
  reader.run.st.state = SCRIPT_UNKNOWN;
  read_statement<true>(mode, reader.run.lineno);
}

void script_rewind() {
  reader.run.lineno = 1;
  mem_addr_set(0);
}

bool script_eof() { return mem_is_end(); }

void script_jump(uint8_t label) {
  mem_addr_set(reader.labels.memaddr[label]);
  reader.run.lineno = reader.labels.lineno[label];
}

void script_seek(uint16_t address, uint16_t line) {
  mem_addr_set(address);
  reader.run.lineno = line;
}

uint16_t script_lineno() { return reader.run.lineno; }

const script_record& script_st() { return reader.run.st; }
void script_state_set(int32_t state) { reader.run.st.state = state; }

uint16_t script_label_memaddr(uint8_t label) { return reader.labels.memaddr[label]; }
uint16_t script_label_lineno(uint8_t label) { return reader.labels.lineno[label]; }
void script_labels_clear() { reader.labels = {}; }

script_read_state script_read_save() { return reader.run; }
void script_read_restore(const script_read_state& state) { reader.run = state; }
void script_read_reset() { reader = {}; }
