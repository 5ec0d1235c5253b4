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

void check_param(char letter, uint8_t value, uint8_t mode, uint16_t line) {
  // A speed step (S) and an accessory id (A) take any value.
  const script_param_rule* rule = script_param_rule_of(letter);
  if (rule == nullptr || rule->message == nullptr) return;
  if (value < rule->low || value > rule->high) {
    if (rule->shows_value) fatal_si(FATAL_RANGE, line, rule->message, value);
    fatal_s(FATAL_RANGE, line, rule->message);
  }
  if (letter == 'L' && mode == SCRIPT_MODE_VERIFY &&
      reader.labels.memaddr[value] == SCRIPT_LABEL_UNDEFINED)
    fatal_si(FATAL_UNDEFINED, line, "LABEL UNDEFINED", value);
}

// Within a statement a missing parameter comes first, then a missing ';',
// then the range rules in parameter order.
void read_params(const char* letters, uint8_t mode, uint16_t line) {
  uint8_t count = 0;
  for (const char* p = letters; *p != '\0'; ++p, ++count) {
    mem_skip_space();
    uint8_t next = peek();
    if (mode == SCRIPT_MODE_SYNTAX && next == ';') fatal_s(FATAL_RANGE, line, SCRIPT_MISSING_PARAMETERS);
    reader.run.st.param[count] = mem_read_number();
  }
  mem_skip_space();
  if (mem_read() != ';') fatal(FATAL_SYNTAX);
  mem_unread();
  script_next_line();
  for (uint8_t i = 0; i < count; ++i) check_param(letters[i], reader.run.st.param[i], mode, line);
}

void read_statement(uint8_t mode, uint16_t line) {
  mem_skip_space();
  uint8_t letter = mem_read();
  if (letter == '#') {
    reader.run.st.state = SCRIPT_COMMENT;
    script_next_line();
    return;
  }
  if (const script_statement* s = script_statement_of(letter)) {
    reader.run.st.state = s->kind;
    read_params(s->params, mode, line);
    return;
  }
  if (mode != SCRIPT_MODE_SYNTAX) return;
  if (letter >= 0x80) fatal_s(FATAL_STATEMENT, line, "NON-ASCII CHARACTER FOR STATEMENT");
  fatal_sc(FATAL_STATEMENT, line, "UNKNOWN STATEMENT", letter);
}

void read_label(uint8_t mode, uint16_t line, uint16_t address) {
  reader.run.st.state = SCRIPT_LABEL;
  uint8_t n = mem_read_number();
  if (mode == SCRIPT_MODE_SYNTAX && n > LABEL_MAX) fatal_si(FATAL_RANGE, line, SCRIPT_ILLEGAL_LABEL, n);
  // Looked at in every mode: at the end of memory the look-ahead steps back.
  uint8_t next = peek();
  if (mode == SCRIPT_MODE_SYNTAX && next != ':') fatal_s(FATAL_SYNTAX, line, SCRIPT_LABEL_SYNTAX);
  reader.run.st.param[0] = n;
  script_next_line();
  if (mode == SCRIPT_MODE_SYNTAX) {
    // A second definition of a label replaces the first.
    reader.labels.memaddr[n] = address;
    reader.labels.lineno[n] = line;
  }
}

}  // namespace

void script_read(uint8_t mode) {
  // The cursor never passes 0xFFFF here: the passes and the interpreter read
  // only while it is inside the (at most 64 KiB) script memory.
  const uint16_t address = static_cast<uint16_t>(mem_addr_get());
  const uint16_t line = reader.run.lineno;
  reader.run.st.line = line;
  reader.run.st.state = SCRIPT_UNKNOWN;

  uint8_t first = mem_read();
  if (mem_is_space(first)) {
    read_statement(mode, line);
    return;
  }
  switch (first) {
    case '/':
      reader.run.st.state = SCRIPT_END;
      return;
    case ':':
      read_label(mode, line, address);
      return;
    case '#':
      reader.run.st.state = SCRIPT_COMMENT;
      script_next_line();
      return;
    default:
      break;
  }
  if (mode != SCRIPT_MODE_SYNTAX) return;
  if (first >= 0x80) fatal_s(FATAL_DIRECTIVE, line, "NON-ASCII CHARACTER FOR DIRECTIVE");
  fatal_sc(FATAL_DIRECTIVE, line, "UNKNOWN DIRECTIVE", first);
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
