// Output of a run: one buffer for banners, trace and fatal lines, so everything
// comes out in the order it was produced, then a sink that belongs to the run:
// standard output (the program), a callback (tests) or nothing at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Where a run's output goes. Each thread has its own buffer and sink.
enum class emu_out_mode : uint8_t {
  standard_output,  // written out when the buffer is full, at the end, per line on a terminal
  callback,         // handed to a function in pieces of at most 64 KiB
  discard,          // dropped: the stubs only count their trace lines and format nothing
};

// Chooses the buffering of standard output once at start-up: line by line on
// a terminal, in large blocks otherwise (a long trace into a pipe or file).
void emu_out_init();

// Writes out everything buffered. A failed write ends the run (see emu_out_failed).
void emu_out_flush();
// True once a write to standard output has failed; nothing more is written then.
bool emu_out_failed();
// The errno of the failed write.
int emu_out_errno();

// Selects the sink; each clears the buffer and the failure state.
using emu_out_callback = void (*)(void* context, const char* data, size_t n);
void emu_out_to_stdout();
void emu_out_to_callback(emu_out_callback callback, void* context);
void emu_out_discard();
emu_out_mode emu_out_current_mode();

// The same as emu_out_to_callback with a callback that takes no context;
// nullptr selects standard output.
using emu_out_sink = void (*)(const char* data, size_t n);
void emu_out_set_sink(emu_out_sink sink);

// Empties the buffer and clears the failure state; the sink stays.
void emu_out_reset();

// The trace is most of what a run does, so the appending functions below
// are inline: one copy into the buffer, no call per piece.
namespace emu_out_detail {
inline constexpr size_t capacity = size_t{1} << 16;
struct state {
  size_t len = 0;
  bool interactive = false;  // standard output is a terminal
  emu_out_mode mode = emu_out_mode::standard_output;
  bool failed = false;
  int failed_errno = 0;
  emu_out_callback callback = nullptr;
  void* context = nullptr;
  emu_out_sink sink = nullptr;
};
// The bytes of the buffer live apart from the state, so that resetting the
// state does not clear 64 KiB.
extern thread_local constinit char buf[capacity];
extern thread_local constinit state out;
void bytes_slow(const char* data, size_t n);
}  // namespace emu_out_detail

// True when the run's output is discarded: callers may skip formatting.
inline bool emu_out_discarding() { return emu_out_detail::out.mode == emu_out_mode::discard; }

inline void emu_out_bytes(const char* data, size_t n) {
  using namespace emu_out_detail;
  if (n > capacity - out.len) {
    bytes_slow(data, n);
    return;
  }
  std::memcpy(buf + out.len, data, n);
  out.len += n;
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
  if (emu_out_detail::out.interactive) emu_out_flush();
}
