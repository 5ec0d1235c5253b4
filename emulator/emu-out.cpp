// Output of a run: one buffer, then the run's sink.
#include "emulator/emu-out.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace emu_out_detail {
// Collects a run's bytes in a 64 KiB buffer per thread and empties it into the selected sink. The
// inline appenders fill the buffer and call bytes_slow when a piece does not fit; each flush then
// acts by mode. Selecting a sink drops buffered text, so flush first to keep it.
thread_local constinit char buf[capacity]{};
thread_local constinit state out;
}  // namespace emu_out_detail

namespace {

using emu_out_detail::out;

void forward_to_sink(void* context, const char* data, size_t n) {
  (void)context;
  out.sink(data, n);
}

void select_mode(emu_out_mode mode, emu_out_callback callback, void* context) {
  out.mode = mode;
  out.callback = callback;
  out.context = context;
  out.len = 0;
  out.failed = false;
  out.failed_errno = 0;
}

}  // namespace

void emu_out_init() {
  platform_stdio_binary();
  // Kept in this thread's state only; it makes emu_out_line_end flush after every line.
  out.interactive = platform_is_terminal(stdout);
  // This buffer is the only one: stdio's own would copy every byte again.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void emu_out_flush() {
  using namespace emu_out_detail;
  if (out.len == 0) return;
  switch (out.mode) {
    case emu_out_mode::standard_output:
      if (!out.failed) {
        int err = platform_stdout_write(buf, out.len);
        if (err != 0) {
          out.failed = true;
          out.failed_errno = err;
        }
      }
      break;
    case emu_out_mode::callback: out.callback(out.context, buf, out.len); break;
    case emu_out_mode::discard: break;
  }
  // Emptied even after a failed write, so a run that goes on still has room.
  out.len = 0;
}

bool emu_out_failed() { return out.failed; }
int emu_out_errno() { return out.failed_errno; }

void emu_out_detail::bytes_slow(const char* data, size_t n) {
  // Older bytes must leave first to keep the order.
  emu_out_flush();
  // The last piece stays buffered: 150000 bytes go out as two pieces of 65536, and 18928 remain.
  while (n > capacity) {
    std::memcpy(buf, data, capacity);
    out.len = capacity;
    emu_out_flush();
    data += capacity;
    n -= capacity;
  }
  std::memcpy(buf, data, n);
  out.len = n;
}

void emu_out_to_stdout() { select_mode(emu_out_mode::standard_output, nullptr, nullptr); }

void emu_out_to_callback(emu_out_callback callback, void* context) {
  select_mode(emu_out_mode::callback, callback, context);
}

void emu_out_discard() { select_mode(emu_out_mode::discard, nullptr, nullptr); }

emu_out_mode emu_out_current_mode() { return out.mode; }

void emu_out_set_sink(emu_out_sink sink) {
  if (sink == nullptr) {
    emu_out_to_stdout();
    return;
  }
  emu_out_to_callback(forward_to_sink, nullptr);
  // select_mode leaves this member alone, and forward_to_sink reads it in place of a context.
  out.sink = sink;
}

void emu_out_reset() {
  out.len = 0;
  out.failed = false;
  out.failed_errno = 0;
}
