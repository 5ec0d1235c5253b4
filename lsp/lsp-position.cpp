// The client's units of a line, counted from its UTF-8 bytes.
#include "lsp/lsp-position.h"

#include <algorithm>

namespace {

// Length of the UTF-8 sequence starting with byte b (1 for a stray byte).
size_t sequence_length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

// The client's units for a character of n bytes: in UTF-16 a 4-byte one is a
// surrogate pair, every shorter one a single unit; in UTF-32 each is one.
uint64_t character_units(size_t n, lsp_encoding encoding) {
  if (encoding == lsp_encoding::utf8) return n;
  if (encoding == lsp_encoding::utf32) return 1;
  return n == 4 ? 2 : 1;
}

// The bytes of the character at `at`, cut at the end of `line`.
size_t character_bytes(std::string_view line, size_t at) {
  return std::min(sequence_length(static_cast<unsigned char>(line[at])), line.size() - at);
}

}  // namespace

size_t lsp_bytes_of(std::string_view line, uint64_t units, lsp_encoding encoding) {
  size_t at = 0;
  while (at < line.size() && units > 0) {
    const size_t n = character_bytes(line, at);
    const uint64_t width = character_units(n, encoding);
    if (width > units) break;  // inside the character: its start
    units -= width;
    at += n;
  }
  return at;
}

uint64_t lsp_units_of(std::string_view line, size_t bytes, lsp_encoding encoding) {
  uint64_t units = 0;
  for (size_t at = 0; at < bytes && at < line.size();) {
    const size_t n = character_bytes(line, at);
    units += character_units(n, encoding);
    at += n;
  }
  return units;
}
