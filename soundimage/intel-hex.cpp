// Intel HEX output of a binary image.
#include "soundimage/intel-hex.h"

namespace {

// One record: ":", count, address, type, data, checksum, each byte as two
// upper-case hex digits; the checksum makes the record's bytes sum to 0.
void hex_record(hex_writer* hex, uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
  char line[1 + 2 * (4 + HEX_RECORD_BYTES + 1) + 2];
  static const char DIGITS[] = "0123456789ABCDEF";
  size_t at = 0;
  uint8_t sum = 0;
  auto put = [&](uint8_t byte) {
    line[at++] = DIGITS[byte >> 4];
    line[at++] = DIGITS[byte & 0xF];
    sum = static_cast<uint8_t>(sum + byte);
  };
  line[at++] = ':';
  put(static_cast<uint8_t>(n));
  put(static_cast<uint8_t>(address >> 8));
  put(static_cast<uint8_t>(address & 0xFF));
  put(type);
  for (size_t i = 0; i < n; i++) put(data[i]);
  put(static_cast<uint8_t>(0x100 - sum));
  line[at++] = '\r';
  line[at++] = '\n';
  if (!hex->failed && std::fwrite(line, 1, at, hex->out) != at) hex->failed = true;
}

void hex_flush(hex_writer* hex) {
  if (hex->count == 0) return;
  // Records never cross a 64 KiB block: each starts a multiple of 16 in.
  if ((hex->address & 0xFFFF) == 0 && hex->address > 0) {
    const uint16_t upper = static_cast<uint16_t>(hex->address >> 16);
    const uint8_t block[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)};
    hex_record(hex, 0x04, 0, block, 2);
  }
  hex_record(hex, 0x00, static_cast<uint16_t>(hex->address & 0xFFFF), hex->pending, hex->count);
  hex->address += hex->count;
  hex->count = 0;
}

}  // namespace

void hex_begin(hex_writer* hex, FILE* out) {
  *hex = {};
  hex->out = out;
}

bool hex_write(hex_writer* hex, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    hex->pending[hex->count++] = bytes[i];
    if (hex->count == HEX_RECORD_BYTES) hex_flush(hex);
  }
  return !hex->failed;
}

bool hex_end(hex_writer* hex) {
  hex_flush(hex);
  hex_record(hex, 0x01, 0, nullptr, 0);
  return !hex->failed;
}
