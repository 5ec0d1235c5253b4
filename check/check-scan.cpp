// The text of one script line as the line reader takes it apart.
#include "check/check-scan.h"

#include "session/session.h"

namespace {

// The end of memory is -1, which the cast would turn into 0xFF, so it is ruled out first.
bool is_digit(int ch) { return ch >= 0 && mem_is_digit(static_cast<uint8_t>(ch)); }

uint32_t skip_blanks(const scan_memory& mem, uint32_t pos) {
  while (scan_is_blank(mem.at(pos))) ++pos;
  return pos;
}

// Counts each digit, even where written no longer grows, so pos + digits is the first byte after
// the number. With no digit there, digits stays 0 and the caller moves on by nothing.
scan_param read_number(const scan_memory& mem, uint32_t pos) {
  scan_param p;
  p.pos = pos;
  for (int ch = mem.at(pos); is_digit(ch); ch = mem.at(++pos)) {
    ++p.digits;
    p.value = mem_number_digit(p.value, static_cast<uint8_t>(ch));
    if (p.written < 100000) p.written = p.written * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (p.written > 999999) p.written = 999999;
  return p;
}

}  // namespace

// The reader's own blank test, so the two can never disagree.
bool scan_is_blank(int ch) { return ch >= 0 && mem_is_space(static_cast<uint8_t>(ch)); }

const statement_shape* scan_statement_shape(int letter) { return script_statement_of(letter); }

// An unknown letter returns early, with count 0 and end_byte still -1. Otherwise the loop goes
// through all parameters even when some are absent: for a letter with two, " T 4;" gives count 2,
// missing 1, a second parameter without digits, and end_byte ';'. So a closing ';' alone does not
// prove the statement complete.
scan_statement scan_statement_at(const scan_memory& mem, uint32_t start) {
  scan_statement st;
  uint32_t pos = skip_blanks(mem, start + 1);
  st.letter_pos = pos;
  st.letter = mem.at(pos);
  st.shape = scan_statement_shape(st.letter);
  if (st.shape == nullptr) return st;
  ++pos;
  // st.params has room for four, so no params string in the statement table may be longer.
  for (const char* p = st.shape->params; *p != '\0'; ++p, ++st.count) {
    uint32_t at = skip_blanks(mem, pos);
    if (st.missing < 0 && mem.at(at) == ';') st.missing = st.count;
    scan_param param = read_number(mem, at);
    param.blank_before = at != pos;
    st.params[st.count] = param;
    pos = at + param.digits;
  }
  pos = skip_blanks(mem, pos);
  st.end_pos = pos;
  st.end_byte = mem.at(pos);
  return st;
}

// Blanks are not skipped, so a blank after the ':' gives a number without digits.
scan_param scan_label_at(const scan_memory& mem, uint32_t start) {
  return read_number(mem, start + 1);
}

bool scan_looks_like_statement(const scan_memory& mem, uint32_t pos, uint32_t& letter_pos) {
  pos = skip_blanks(mem, pos);
  const statement_shape* shape = scan_statement_shape(mem.at(pos));
  if (shape == nullptr) return false;
  // Set before the parameters are read, so letter_pos may have changed even when the result is
  // false.
  letter_pos = pos++;
  for (const char* p = shape->params; *p != '\0'; ++p) {
    uint32_t at = skip_blanks(mem, pos);
    if (p != shape->params && at == pos) return false;  // digits run into the previous number
    scan_param param = read_number(mem, at);
    if (param.digits == 0) return false;
    pos = at + param.digits;
  }
  return mem.at(skip_blanks(mem, pos)) == ';';
}
