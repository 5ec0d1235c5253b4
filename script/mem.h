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
// Decimal digits at the cursor, reduced to 8 bits ("300" gives 44); no digits
// give 0 and consume nothing. Leaves the cursor on the first non-digit.
uint8_t mem_read_number();
// Blanks: space, tab, vertical tab, form feed. Line ends are not blanks.
bool mem_is_space(uint8_t ch);
void mem_skip_space();
// Moves past the end of the current line: LF, CR LF or a lone CR. A CR in the
// last byte of memory is read again by the next line (its look-ahead hits the end).
void mem_skip_to_eol();

mem_state mem_save();
void mem_restore(const mem_state& state);

// Cursor to 0 and the size back to 8192 bytes.
void mem_reset();
