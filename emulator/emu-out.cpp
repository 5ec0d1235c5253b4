// Standard output of layoutrun: one buffer for banners, trace and fatal lines.
#include "emulator/emu-out.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool out_write_failed = false;
int out_write_errno = 0;
emu_out_sink out_sink = nullptr;

}  // namespace

void emu_out_init() {
  emu_out_detail::interactive = isatty(fileno(stdout)) != 0;
  // This buffer is the only one: stdio's own would copy every byte again.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void emu_out_flush() {
  using namespace emu_out_detail;
  if (len == 0) return;
  if (out_sink != nullptr) {
    out_sink(buf, len);
  } else if (!out_write_failed && std::fwrite(buf, 1, len, stdout) != len) {
    out_write_failed = true;
    out_write_errno = errno;
  }
  len = 0;
}

bool emu_out_failed() { return out_write_failed; }
int emu_out_errno() { return out_write_errno; }

void emu_out_detail::bytes_slow(const char* data, size_t n) {
  emu_out_flush();
  while (n > capacity) {
    std::memcpy(buf, data, capacity);
    len = capacity;
    emu_out_flush();
    data += capacity;
    n -= capacity;
  }
  std::memcpy(buf, data, n);
  len = n;
}

void emu_out_set_sink(emu_out_sink sink) {
  out_sink = sink;
  emu_out_detail::len = 0;
  out_write_failed = false;
}
