// Fatal-error reporters: the controller's error stop, as one line on standard output.
#include "emulator/fatal-stub.h"

#include "emulator/emu-out.h"
#include "script/script-error.h"

namespace {

thread_local constinit fatal_record last;

// Appends to a report's line; a message too long for it is cut short.
struct line_writer {
  fatal_line& line;
  void text(const char* s) {
    while (*s != '\0') byte(*s++);
  }
  void byte(char ch) {
    if (line.size < sizeof line.text) line.text[line.size++] = ch;
  }
  void uint(uint16_t value) {
    char digits[5];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) byte(digits[--n]);
  }
};

// Records the report and prints its line (nothing to format when the output
// is discarded), then stops the run.
[[noreturn]] void report(const fatal_record& r) {
  last = r;
  if (!emu_out_discarding()) {
    const fatal_line line = fatal_format(r);
    emu_out_bytes(line.text, line.size);
    emu_out_line_end();
  }
  throw emu_stop{};
}

}  // namespace

fatal_line fatal_format(const fatal_record& r) {
  fatal_line line;
  line_writer out{line};
  out.text("FATAL ERROR (");
  out.uint(r.code);
  out.byte(')');
  if (!r.has_line) return line;
  out.text(" AT LINE ");
  out.uint(r.line);
  out.text(". ");
  const char* message = fatal_message(r);
  out.text(message != nullptr ? message : "");
  if (r.detail == fatal_detail::none) return line;
  out.text(": ");
  if (r.detail == fatal_detail::character)
    out.byte(static_cast<char>(r.value));
  else
    out.uint(r.value);
  return line;
}

const fatal_record& fatal_last() { return last; }
void fatal_reset() { last = {}; }

const char* fatal_message(const fatal_record& r) {
  if (!r.has_line) return nullptr;
  return script_fault_message({r.code, r.error, r.line, r.statement, r.param, r.offset, r.value});
}

void fatal(uint8_t code) { report({code, false, 0, script_error::none, 0, 0, 0, fatal_detail::none, 0}); }

void fatal_report(const script_fault& f) {
  fatal_detail detail = fatal_detail::none;
  switch (script_fault_detail(f)) {
    case script_error_detail::character: detail = fatal_detail::character; break;
    case script_error_detail::value: detail = fatal_detail::value; break;
    default: break;
  }
  const bool has_line = script_error_words_of(f.error).has_line;
  report({f.code, has_line, has_line ? f.line : uint16_t{0}, f.error, f.statement, f.param, f.offset,
          detail, f.value});
}
