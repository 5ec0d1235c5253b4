// EEPROM image file: the script EEPROM of the controller, as a file on disk.
// Implements the device reads of script/eeprom.h over the image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/eeprom.h"

// Opens the image file. A file that cannot be opened or read (a directory, say)
// prints "CANNOT OPEN: path" on standard error and stops the run (emu_stop).
void mem_emu_init(const char* path);

// An image held in memory instead of a file (n bytes, then erased).
void mem_emu_load(const uint8_t* data, size_t n);

// Closes the image file and empties the image (everything reads as erased).
void mem_emu_reset();
