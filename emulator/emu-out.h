// Standard output of layoutrun: one buffer for banners, trace and fatal lines,
// so everything comes out in the order it was produced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Chooses the buffering once at start-up: line by line on a terminal, in
// large blocks otherwise (a long trace into a pipe or file).
void emu_out_init();

// Writes out everything buffered. A failed write ends the run (see emu_out_failed).
void emu_out_flush();
// True once a write to standard output has failed; nothing more is written then.
bool emu_out_failed();
// The errno of the failed write.
int emu_out_errno();

// Test-only: send output to a sink instead of standard output (nullptr: back
// to standard output). Clears the buffer and the failure state.
using emu_out_sink = void (*)(const char* data, size_t n);
void emu_out_set_sink(emu_out_sink sink);

// The trace is most of what a run does, so the appending functions below
// are inline: one copy into the buffer, no call per piece.
namespace emu_out_detail {
inline constexpr size_t capacity = size_t{1} << 16;
inline char buf[capacity];
inline size_t len = 0;
inline bool interactive = false;  // standard output is a terminal
void bytes_slow(const char* data, size_t n);
}  // namespace emu_out_detail

inline void emu_out_bytes(const char* data, size_t n) {
  using namespace emu_out_detail;
  if (n > capacity - len) {
    bytes_slow(data, n);
    return;
  }
  std::memcpy(buf + len, data, n);
  len += n;
}

inline void emu_out_text(const char* text) { emu_out_bytes(text, std::strlen(text)); }

inline void emu_out_char(char ch) { emu_out_bytes(&ch, 1); }

inline void emu_out_uint(uint64_t value) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[20];
  char* p = digits + sizeof digits;
  while (value >= 100) {
    const char* pair = pairs + 2 * (value % 100);
    value /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  if (value >= 10) {
    *--p = pairs[2 * value + 1];
    *--p = pairs[2 * value];
  } else {
    *--p = static_cast<char>('0' + value);
  }
  emu_out_bytes(p, static_cast<size_t>(digits + sizeof digits - p));
}

// Ends a line; on a terminal the line is shown at once.
inline void emu_out_line_end() {
  emu_out_char('\n');
  if (emu_out_detail::interactive) emu_out_flush();
}
