// Script memory cursor: reads the script in place, one byte at a time.
#include "script/mem.h"

#include "script/eeprom.h"

namespace {

// The largest size, 0x10000, does not fit in 16 bits, so the cursor is 32-bit and can rest one
// past address 0xFFFF.
constexpr uint32_t mem_type_size[] = {0x2000, 0x8000, 0x10000};

thread_local constinit mem_state mem;

uint8_t eeprom_byte(uint32_t address) {
  i2c_24fc64_read_begin(0, address, 1);
  const uint8_t ch = i2c_24fc64_read_byte();
  i2c_24fc64_read_done();
  return ch;
}

}  // namespace

bool mem_probe_device() { return I2C_Exist(0xA0, 0); }

void mem_init(uint8_t type) {
  if (type < sizeof mem_type_size / sizeof mem_type_size[0]) mem.memsize = mem_type_size[type];
}

void mem_addr_set(uint16_t address) { mem.memaddr = address; }
uint32_t mem_addr_get() { return mem.memaddr; }
// Not an equality test: mem_addr_set can put the cursor at 0xFFFF while the size is 0x2000, and
// that must count as the end.
bool mem_is_end() { return mem.memaddr >= mem.memsize; }

uint8_t mem_read() {
  if (mem_is_end()) return 0;
  return eeprom_byte(mem.memaddr++);
}

void mem_unread() {
  if (mem.memaddr > 0) --mem.memaddr;
}

uint8_t mem_read_number() {
  uint8_t value = 0;
  while (!mem_is_end()) {
    uint8_t ch = mem_read();
    if (!mem_is_digit(ch)) {
      // The loop has just checked for the end, so mem_read did move and this gives back exactly
      // that byte.
      mem_unread();
      break;
    }
    value = mem_number_digit(value, ch);
  }
  return value;
}

bool mem_is_space(uint8_t ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; }

void mem_skip_space() {
  while (!mem_is_end()) {
    if (!mem_is_space(mem_read())) {
      mem_unread();
      break;
    }
  }
}

void mem_skip_to_eol() {
  // The lambda reads by address, so the cursor moves once: with CR LF at 10 and 11, to 12.
  mem.memaddr = mem_line_end([](uint32_t address) { return eeprom_byte(address); }, mem.memaddr, mem.memsize);
}

mem_state mem_save() { return mem; }
void mem_restore(const mem_state& state) { mem = state; }

void mem_reset() { mem = {}; }
