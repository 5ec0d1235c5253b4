// Fatal-error reporters: the controller's error stop, as one line on standard output.
#include "emulator/fatal-stub.h"

#include "emulator/emu-out.h"

namespace {

thread_local constinit fatal_record last;

// Records the report; false when the output is discarded and nothing needs
// formatting.
bool fatal_begin(const fatal_record& report) {
  last = report;
  return !emu_out_discarding();
}

void fatal_head(uint8_t code) {
  emu_out_text("FATAL ERROR (");
  emu_out_uint(code);
  emu_out_char(')');
}

void fatal_at(uint8_t code, uint16_t line, const char* message) {
  fatal_head(code);
  emu_out_text(" AT LINE ");
  emu_out_uint(line);
  emu_out_text(". ");
  emu_out_text(message);
}

[[noreturn]] void fatal_end() {
  emu_out_line_end();
  throw emu_stop{};
}

}  // namespace

const fatal_record& fatal_last() { return last; }
void fatal_reset() { last = {}; }

void fatal(uint8_t code) {
  if (!fatal_begin({code, false, 0, nullptr, fatal_detail::none, 0})) throw emu_stop{};
  fatal_head(code);
  fatal_end();
}

void fatal_s(uint8_t code, uint16_t line, const char* message) {
  if (!fatal_begin({code, true, line, message, fatal_detail::none, 0})) throw emu_stop{};
  fatal_at(code, line, message);
  fatal_end();
}

void fatal_sc(uint8_t code, uint16_t line, const char* message, uint8_t ch) {
  if (!fatal_begin({code, true, line, message, fatal_detail::character, ch})) throw emu_stop{};
  fatal_at(code, line, message);
  emu_out_text(": ");
  emu_out_char(static_cast<char>(ch));
  fatal_end();
}

void fatal_si(uint8_t code, uint16_t line, const char* message, uint16_t value) {
  if (!fatal_begin({code, true, line, message, fatal_detail::value, value})) throw emu_stop{};
  fatal_at(code, line, message);
  emu_out_text(": ");
  emu_out_uint(value);
  fatal_end();
}
