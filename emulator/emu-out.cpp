// Standard output of layoutrun: one buffer for banners, trace and fatal lines.
#include "emulator/emu-out.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char out_buf[1 << 16];
size_t out_len = 0;
bool out_interactive = false;
bool out_write_failed = false;
int out_write_errno = 0;
emu_out_sink out_sink = nullptr;

void out_room(size_t n) {
  if (out_len + n > sizeof out_buf) emu_out_flush();
}

}  // namespace

void emu_out_init() {
  out_interactive = isatty(fileno(stdout)) != 0;
  // This buffer is the only one: stdio's own would copy every byte again.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void emu_out_flush() {
  if (out_len == 0) return;
  if (out_sink != nullptr) {
    out_sink(out_buf, out_len);
  } else if (!out_write_failed && std::fwrite(out_buf, 1, out_len, stdout) != out_len) {
    out_write_failed = true;
    out_write_errno = errno;
  }
  out_len = 0;
}

bool emu_out_failed() { return out_write_failed; }
int emu_out_errno() { return out_write_errno; }

void emu_out_bytes(const char* data, size_t n) {
  if (n > sizeof out_buf) {
    emu_out_flush();
    for (size_t done = 0; done < n; done += sizeof out_buf) {
      size_t part = n - done < sizeof out_buf ? n - done : sizeof out_buf;
      std::memcpy(out_buf, data + done, part);
      out_len = part;
      emu_out_flush();
    }
    return;
  }
  out_room(n);
  std::memcpy(out_buf + out_len, data, n);
  out_len += n;
}

void emu_out_text(const char* text) { emu_out_bytes(text, std::strlen(text)); }

void emu_out_char(char ch) {
  out_room(1);
  out_buf[out_len++] = ch;
}

void emu_out_uint(uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out_room(n);
  while (n > 0) out_buf[out_len++] = digits[--n];
}

void emu_out_int(int64_t value) {
  if (value < 0) {
    emu_out_char('-');
    // Negate in unsigned arithmetic so that the most negative value works too.
    emu_out_uint(0 - static_cast<uint64_t>(value));
  } else {
    emu_out_uint(static_cast<uint64_t>(value));
  }
}

void emu_out_line_end() {
  emu_out_char('\n');
  if (out_interactive) emu_out_flush();
}

void emu_out_set_sink(emu_out_sink sink) {
  out_sink = sink;
  out_len = 0;
  out_write_failed = false;
}
