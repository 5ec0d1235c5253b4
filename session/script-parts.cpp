// The parts of a script line as the engine's reader places them.
#include "session/script-parts.h"

#include <algorithm>

#include "session/check-engine.h"

line_parts line_parts_of(const script_parts& read, const uint8_t* bytes, uint32_t size) {
  auto at = [bytes, size](uint32_t address) { return address < size ? int{bytes[address]} : -1; };
  line_parts lp;
  lp.letter_pos = read.letter;
  lp.letter = at(read.letter);
  lp.shape = script_statement_of(lp.letter);
  lp.count = read.count;
  for (int i = 0; i < read.count && i < 4; ++i) {
    line_number& n = lp.params[i];
    n.pos = read.param[i];
    n.digits = read.param_end[i] > n.pos ? read.param_end[i] - n.pos : 0;
    for (uint32_t a = n.pos; a < n.pos + n.digits; ++a) {
      const auto digit = static_cast<uint8_t>(at(a));
      n.value = mem_number_digit(n.value, digit);
      if (n.written < 100000) n.written = n.written * 10 + static_cast<uint32_t>(digit - '0');
    }
    if (n.written > 999999) n.written = 999999;
    n.blank_before = n.pos != (i == 0 ? read.letter + 1 : read.param_end[i - 1]);
    if (lp.missing < 0 && at(n.pos) == ';') lp.missing = i;
  }
  lp.end_pos = read.end;
  lp.end_byte = at(read.end);
  return lp;
}

text_reader::text_reader(std::string_view text) : text_(text) {}

void text_reader::reach(size_t from, size_t end) {
  const size_t memory = session_memory_size();
  // The byte at `end` stops every read of the line: it must lie in memory.
  if (loaded_ && from >= base_ && end < base_ + memory) return;
  base_ = loaded_ || end >= memory ? from : 0;
  loaded_ = true;
  const size_t n = std::min(text_.size() - std::min(base_, text_.size()), memory);
  // Only the memory and the reader are used: the rest of a run's state is left as it is.
  emu_out_discard();
  emu_run_load_memory(reinterpret_cast<const uint8_t*>(text_.data()) + base_, n);
}

line_parts text_reader::placed(const script_parts& read) const {
  const size_t n = std::min<size_t>(text_.size() - std::min(base_, text_.size()), session_memory_size());
  line_parts lp = line_parts_of(read, reinterpret_cast<const uint8_t*>(text_.data()) + base_,
                                static_cast<uint32_t>(n));
  const auto base = static_cast<uint32_t>(base_);
  lp.letter_pos += base;
  for (int i = 0; i < lp.count && i < 4; ++i) lp.params[i].pos += base;
  lp.end_pos += base;
  return lp;
}

line_parts text_reader::line_at(size_t start, size_t end) {
  reach(start, end);
  script_seek(static_cast<uint16_t>(start - base_), 1);
  check_engine_set_state(SCRIPT_NEXT);
  // The first pass's read places every part unless a parameter is missing,
  // where it stops; the verifying read goes on past that one, but stops at
  // every jump to a label (the table is empty), so it is the second choice.
  // A fault comes after the places it concerns: they are kept.
  try {
    script_read(SCRIPT_MODE_SYNTAX);
  } catch (const emu_stop&) {
    if (fatal_last().error == script_error::missing_parameters) {
      script_seek(static_cast<uint16_t>(start - base_), 1);
      check_engine_set_state(SCRIPT_NEXT);
      try {
        script_read(SCRIPT_MODE_VERIFY);
      } catch (const emu_stop&) {
      }
    }
  }
  return placed(script_read_parts());
}

bool text_reader::reads_as_statement(size_t pos, size_t end, size_t& letter_pos) {
  reach(pos, end);
  script_seek(static_cast<uint16_t>(pos - base_), 1);
  check_engine_set_state(SCRIPT_NEXT);
  bool statement = false;
  try {
    script_read_statement(SCRIPT_MODE_SYNTAX);
    statement = script_statement_of_kind(check_engine_record().state) != nullptr;
  } catch (const emu_stop&) {
    statement = fatal_last().error == script_error::parameter_range;
  }
  letter_pos = script_read_parts().letter + base_;
  return statement;
}
