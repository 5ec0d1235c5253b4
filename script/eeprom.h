// Device reads of the script EEPROM, as the memory cursor uses them. The
// emulator implements them over an image file (emulator/mem-stub).
#pragma once
#include <cstdint>

// What an erased byte of the EEPROM reads as: all of the script memory past
// the image.
inline constexpr uint8_t EEPROM_ERASED = 0xFF;

// Whether a device answers at the bus address.
bool I2C_Exist(uint8_t address, uint8_t second);
// One read: begin at an address, take bytes, done. Memory past the image reads
// as erased (EEPROM_ERASED).
void i2c_24fc64_read_begin(uint8_t device, uint32_t address, uint8_t n);
uint8_t i2c_24fc64_read_byte();
void i2c_24fc64_read_done();
