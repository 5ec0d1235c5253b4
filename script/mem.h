// Script memory cursor: reads the script in place, one byte at a time.
#pragma once
#include <cstdint>

// Memory types for mem_init: 8 KiB, 32 KiB, 64 KiB of script EEPROM.
inline constexpr uint32_t MEM_SIZE_DEFAULT = 0x2000;

// The cursor and the size of the script memory, one per thread.
struct mem_state {
  uint32_t memsize = MEM_SIZE_DEFAULT;
  uint32_t memaddr = 0;
  bool operator==(const mem_state&) const = default;
};

bool mem_probe_device();
// Types 0, 1, 2 select 8192, 32768, 65536 bytes; any other leaves the size.
void mem_init(uint8_t type);
// Keeps the low 16 bits of the address.
void mem_addr_set(uint16_t address);
uint32_t mem_addr_get();
bool mem_is_end();
// Next byte, or 0 at the end of memory (the cursor then stays where it is).
uint8_t mem_read();
// Steps back one byte unless at 0; it does not check that the last read moved.
void mem_unread();
// The digits of a number, and its value with one more digit written after
// it, kept to 8 bits as the reader keeps it (so "300" is 44).
constexpr bool mem_is_digit(uint8_t ch) { return ch >= '0' && ch <= '9'; }
constexpr uint8_t mem_number_digit(uint8_t value, uint8_t digit) {
  return static_cast<uint8_t>(value * 10 + (digit - '0'));
}

// Decimal digits at the cursor, reduced to 8 bits ("300" gives 44); no digits
// give 0 and consume nothing. Leaves the cursor on the first non-digit.
uint8_t mem_read_number();
// Blanks: space, tab, vertical tab, form feed. Line ends are not blanks.
bool mem_is_space(uint8_t ch);
void mem_skip_space();
// Moves past the end of the current line: LF, CR LF or a lone CR. A CR in the
// last byte of memory is read again by the next line (its look-ahead hits the end).
void mem_skip_to_eol();

// The bytes that end a line.
constexpr bool mem_is_line_end(uint8_t ch) { return ch == '\n' || ch == '\r'; }

// Where the end-of-line step from `address` leaves the cursor, in a memory of
// `size` bytes that byte_at(address) reads: past LF, CR LF or a lone CR, or
// at the end of memory; at a CR in the last byte, on that CR again.
// mem_skip_to_eol is this step on the script memory; the companions take a
// script apart into lines with it.
template <class ByteAt>
constexpr uint32_t mem_line_end(ByteAt byte_at, uint32_t address, uint32_t size) {
  while (address < size) {
    const uint8_t ch = byte_at(address++);
    if (ch == '\r') {
      // The look-ahead: at the end of memory it reads nothing and steps back.
      if (address >= size) return address - 1;
      return byte_at(address) == '\n' ? address + 1 : address;
    }
    if (ch == '\n') return address;
  }
  return address;
}

// Every line start the reader's end-of-line steps reach from address 0, in
// order: visit(line, start) for line 2, 3, ... (line 1 starts at 0), up to the
// end of memory or a step that makes no progress (a CR in the last byte).
template <class ByteAt, class Visit>
constexpr void mem_line_starts(ByteAt byte_at, uint32_t size, Visit visit) {
  uint32_t line = 1;
  for (uint32_t start = 0; start < size;) {
    const uint32_t next = mem_line_end(byte_at, start, size);
    if (next <= start) return;
    visit(++line, next);
    start = next;
  }
}

mem_state mem_save();
void mem_restore(const mem_state& state);

// Cursor to 0 and the size back to 8192 bytes.
void mem_reset();
