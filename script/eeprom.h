// Device reads of the script EEPROM, as the memory cursor uses them. The
// emulator implements them over an image file (emulator/mem-stub).
#pragma once
#include <cstdint>

// Whether a device answers at the bus address.
bool I2C_Exist(uint8_t address, uint8_t second);
// One read: begin at an address, take bytes, done. Memory past the image reads
// as erased (0xFF).
void i2c_24fc64_read_begin(uint8_t device, uint32_t address, uint8_t n);
uint8_t i2c_24fc64_read_byte();
void i2c_24fc64_read_done();
