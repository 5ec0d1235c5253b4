// EEPROM image file: the script EEPROM of the controller, as a file on disk.
#pragma once
#include <cstddef>
#include <cstdint>

// Opens the image file. A file that cannot be opened or read (a directory, say)
// prints "CANNOT OPEN: path" on standard error and stops the run (emu_stop).
void mem_emu_init(const char* path);

// Test-only: an image held in memory instead of a file (n bytes, then erased).
void mem_emu_load(const uint8_t* data, size_t n);

// Device-read interface of the memory cursor. The image reads as erased memory
// (0xFF) past its end.
bool I2C_Exist(uint8_t address, uint8_t second);
void i2c_24fc64_read_begin(uint8_t device, uint32_t address, uint8_t n);
uint8_t i2c_24fc64_read_byte();
void i2c_24fc64_read_done();
