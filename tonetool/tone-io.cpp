// File access for tonetool on top of platform/: inputs read at positions,
// outputs that appear whole or not at all, and copies between them that
// the kernel makes where it can.
#include "tonetool/tone-io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>


std::string io_why_not_input(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory) return "is a directory";
  if (error) return error.message();
  return "not a regular file";
}

std::string io_last_error(const char* fallback) {
  return errno != 0 ? std::strerror(errno) : fallback;
}

// Copies go in pieces, so that a caught signal is seen soon.
static constexpr uint64_t IO_PIECE = uint64_t{8} << 20;

io_status io_copy_range(platform_file in, uint64_t offset, FILE* out, uint64_t n) {
  if (std::fflush(out) != 0) {
    return io_status::write_error;
  }
  // The system copies between the files where it can. Anything it cannot
  // do (another file system, an old kernel, another system) is left to the
  // plain copy below, which also tells a read error from a write error.
  while (n > 0) {
    if (platform_signal_caught() != 0) return io_status::interrupted;
    const size_t piece = static_cast<size_t>(n < IO_PIECE ? n : IO_PIECE);
    const uint64_t copied = platform_copy_range(in, offset, out, piece);
    if (copied == 0) {
      break;
    }
    offset += copied;
    n -= copied;
  }
  static uint8_t block[256 * 1024];
  uint64_t since_check = 0;
  while (n > 0) {
    if (since_check >= IO_PIECE) {
      if (platform_signal_caught() != 0) return io_status::interrupted;
      since_check = 0;
    }
    const size_t want = static_cast<size_t>(n < sizeof block ? n : sizeof block);
    const int64_t got = platform_read_at(in, offset, block, want);
    if (got < 0) return io_status::read_error;
    if (got == 0) return io_status::short_input;
    const auto size = static_cast<size_t>(got);
    if (std::fwrite(block, 1, size, out) != size) return io_status::write_error;
    offset += size;
    n -= size;
    since_check += size;
  }
  return platform_signal_caught() != 0 ? io_status::interrupted : io_status::ok;
}
